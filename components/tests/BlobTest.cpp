// Blob, memo and linked-file values of the table "Film" through the blob stream and the cache.
#include <gtest/gtest.h>

#include <fstream>

#include "components/DozBlobs.h"
#include "components/DozFields.h"
#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/tests/RaisedMessage.h"

namespace components::testing {
namespace {
using namespace data;

using rtl::testing::MessageOf;

// Each test starts on the table "Film", made from the component's own field definitions, with one
// posted record on which the cursor stays. FOTO and MEGJ are left unset there. The database name
// is the directory path Db, so no database component is involved. A test changes the record
// between Edit and Post or Cancel, and calls Reopen when it wants to see what was stored.
class BlobFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    Table = std::make_unique<TDozTable>();
    Table->SetName(u"tbl");
    Table->SetDatabaseName(Db);
    Table->SetTableName(u"Film");
    TDozFieldDefs& defs = Table->FieldDefsDoz();
    defs.Add(u"Nr", dtAutoInc, 0, true);
    defs.Add(u"CIM", dtString, 40, true);
    defs.Add(u"FOTO", dtBlob);
    defs.Add(u"MEGJ", dtMemo);
    Table->CreateTable();
    Table->Open();
    Table->Append();
    Table->FieldByName(u"CIM")->SetAsString(u"Film 000");
    Table->Post();
  }
  void TearDown() override {
    // The table goes first because it still holds an engine handle, and the base TearDown shuts
    // the engine down.
    Table.reset();
    ComponentFixture::TearDown();
  }
  TField* Foto() { return Table->FieldByName(u"FOTO"); }
  // Goes through a bmRead stream, so the result holds the content without the type word in front
  // of it; for a linked value it is the content of the file. An empty value skips ReadBuffer and
  // gives an empty vector.
  std::vector<uint8_t> ReadAll(TField* field) {
    std::unique_ptr<rtl::TStream> stream = Table->CreateBlobStream(field, bmRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
    stream->SetPosition(0);
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  }
  void Reopen() {
    Table->Close();
    Table->Open();
  }
  std::unique_ptr<TDozTable> Table;
};

TEST_F(BlobFixture, AHundredThousandBytesMakeTheRoundTrip) {
  std::vector<uint8_t> picture(100000);
  // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern, so misplaced
  // blocks show: byte 0 is 0, while byte 256 is (1792 + 1) mod 256 = 1.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 251);
  Table->Edit();
  {
    // The stream has a block of its own so that it is destroyed before Post, while the record is
    // still being edited.
    std::unique_ptr<rtl::TStream> stream = Table->CreateBlobStream(Foto(), bmWrite);
    stream->WriteBuffer(picture.data(), static_cast<int64_t>(picture.size()));
  }
  Table->Post();
  Reopen();
  EXPECT_FALSE(Foto()->IsNull());
  std::unique_ptr<rtl::TStream> stream = Table->CreateBlobStream(Foto(), bmRead);
  EXPECT_EQ(stream->Size(), 100000);
  auto* blob = dynamic_cast<TDozBlobStream*>(stream.get());
  ASSERT_NE(blob, nullptr);
  EXPECT_TRUE(blob->Embedded());
  EXPECT_EQ(blob->Format(), tbfUnknown);
  EXPECT_EQ(ReadAll(Foto()), picture);
  const std::vector<uint8_t>& cached = Table->GetBlobData(Foto(), Table->BlobStateBuffer());
  // The cached value is the stored form: a two-byte type word and then the 100000 bytes. The word
  // is 0 for an embedded value of unknown format, and the stream's Size leaves it out.
  ASSERT_EQ(cached.size(), 100002u);
  EXPECT_EQ(cached[0], 0);
  EXPECT_EQ(cached[1], 0);
}

// A stored picture goes when the field is emptied, by Clear or by empty bytes, and the record
// posted.
TEST_F(BlobFixture, AStoredValueIsEmptiedByClearAndByEmptyBytes) {
  // Each round stores the picture anew, because the round before has emptied the field.
  for (const bool byClear : {true, false}) {
    SCOPED_TRACE(byClear ? "Clear" : "empty bytes");
    const std::vector<uint8_t> picture = {1, 2, 3, 4, 5};
    Table->Edit();
    dynamic_cast<TBlobField*>(Foto())->SetAsBytes(picture);
    Table->Post();
    Reopen();
    ASSERT_EQ(ReadAll(Foto()), picture);
    Table->Edit();
    if (byClear)
      Foto()->Clear();
    else
      dynamic_cast<TBlobField*>(Foto())->SetAsBytes({});
    Table->Post();
    // Checked once before the reopen and once after it, so that both the table's state after Post
    // and the stored record must show the field as empty.
    EXPECT_TRUE(ReadAll(Foto()).empty());
    Reopen();
    EXPECT_TRUE(ReadAll(Foto()).empty());
    EXPECT_TRUE(Foto()->IsNull());
  }
}

TEST_F(BlobFixture, WideTextThroughTheBlobField) {
  auto* foto = dynamic_cast<TDozBlobField*>(Foto());
  ASSERT_NE(foto, nullptr);
  Table->Edit();
  foto->SetAsWideString(u"Ünnepi őszirózsa");
  Table->Post();
  Reopen();
  // The field is looked up again, since the pointer taken before Close is not relied on to outlive
  // it.
  foto = dynamic_cast<TDozBlobField*>(Foto());
  EXPECT_EQ(foto->GetAsWideString(), u"Ünnepi őszirózsa");
}

TEST_F(BlobFixture, MemosAndTheCacheByPosition) {
  Table->Edit();
  Table->FieldByName(u"MEGJ")->SetAsString(u"Megjegyzés");
  Table->Post();
  Reopen();
  EXPECT_EQ(Table->FieldByName(u"MEGJ")->AsString(), u"Megjegyzés");
  // Writing 3 bytes at position 2 of a 10-byte value leaves 5 bytes.
  Table->Edit();
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, three[3] = {7, 7, 7};
  // WriteBlobBytes works on the raw cached value and puts no type word in front. The second call
  // keeps bytes 0 and 1, writes three from position 2 and ends the value there: 2 + 3 = 5.
  Table->WriteBlobBytes(Foto(), Table->BlobStateBuffer(), 10, ten, 0);
  Table->WriteBlobBytes(Foto(), Table->BlobStateBuffer(), 3, three, 2);
  EXPECT_EQ(Table->GetBlobData(Foto(), Table->BlobStateBuffer()), (std::vector<uint8_t>{1, 2, 7, 7, 7}));
  // Cancelled, not posted, because the first two of these bytes were not meant as a type word.
  Table->Cancel();
}

TEST_F(BlobFixture, ALinkedFileReadsBackThroughTheStream) {
  {
    // The block closes the file, so its nine bytes are written out before anything reads them.
    std::ofstream out(FDir.Path8("db/bild.bmp"), std::ios::binary);
    out << "BMpicture";
  }
  Table->Edit();
  Table->LinkBlob(Foto(), Db + u"/bild.bmp");
  Table->Post();
  Reopen();
  // The link was given with its full path inside the database directory; what is kept is the name
  // relative to that directory.
  EXPECT_EQ(Table->GetLinkedBlobFileName(Foto()), u"bild.bmp");
  const std::vector<uint8_t> content = ReadAll(Foto());
  EXPECT_EQ(std::string(content.begin(), content.end()), "BMpicture");
  std::unique_ptr<rtl::TStream> stream = Table->CreateBlobStream(Foto(), bmRead);
  EXPECT_FALSE(dynamic_cast<TDozBlobStream*>(stream.get())->Embedded());
  stream->SetPosition(0);
  char first = 0;
  stream->ReadBuffer(&first, 1);
  EXPECT_EQ(first, 'B');

  // Only the file goes, the record keeps its link. The refresh succeeds, and the error comes when
  // the stream is created, naming the full path and not the stored relative name.
  std::filesystem::remove(FDir.Path8("db/bild.bmp"));
  Table->Refresh();
  try {
    Table->CreateBlobStream(Foto(), bmRead);
    ADD_FAILURE() << "read a missing file";
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Linked blob file \"" + Db + u"/bild.bmp\" does not exist.");
  }
  // Edit succeeds before LinkBlob refuses the empty name, so the table is still in edit state and
  // needs the Cancel below.
  EXPECT_EQ(MessageOf([&] { Table->Edit(); Table->LinkBlob(Foto(), u""); }), u"Blob file name to link must not be empty");
  Table->Cancel();
}

TEST_F(BlobFixture, ADamagedStoredValueNamesItsField) {
  // The value is written through the flat interface, past the component, which would build a
  // well-formed one. The component sees it only after the Refresh.
  ASSERT_EQ(doz::DozTableEdit(Table->Handle()), 0);
  const uint8_t damaged[] = {0x01, 0x00, 0x10, 0x00, 'a'};  // a linked name of 16 bytes holding 1
  ASSERT_EQ(doz::DozTableSetBlob(Table->Handle(), static_cast<int16_t>(Foto()->FieldNo()), damaged, sizeof damaged), 0);
  ASSERT_EQ(doz::DozTableEditConfirm(Table->Handle()), 0);
  Table->Refresh();
  try {
    Table->CreateBlobStream(Foto(), bmRead);
    ADD_FAILURE() << "read a damaged value";
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Blob value of field \"FOTO\" is damaged");
  }
}

TEST(DozBlobValues, TypeWordsAndLinkedNames) {
  // Start is the index of the first content byte, behind the type word and any linked name. When
  // Damaged is true the decoder raises, and the columns after it are not compared.
  struct Case {
    std::vector<uint8_t> Value;
    bool Damaged;
    bool Embedded;
    TDozBlobFormat Format;
    size_t Start;
    const char* Name;
  };
  // An odd type word means a linked file, whose name follows as a two-byte length, low byte first,
  // and the characters. {1, 0, 3, 0, 'a', '.', 'b', 'x'} is a linked BMP with a name of 3 bytes,
  // so Start is 2 + 2 + 3 = 7. No bytes at all is a valid empty value, but a single byte, half a
  // length, or a length of 9 with one byte behind it is damaged.
  const Case cases[] = {
      {{}, false, true, tbfUnknown, 0, ""},
      {{0, 0, 'x'}, false, true, tbfUnknown, 2, ""},
      {{14, 0}, false, true, tbfPNG, 2, ""},
      {{1, 0, 3, 0, 'a', '.', 'b', 'x'}, false, false, tbfBMP, 7, "a.b"},
      {{3, 0, 0, 0}, false, false, tbfPCX, 4, ""},
      {{7}, true, true, tbfUnknown, 0, ""},
      {{1, 0, 5}, true, true, tbfUnknown, 0, ""},
      {{1, 0, 9, 0, 'a'}, true, true, tbfUnknown, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value.size());
    try {
      const TDozBlobValueInfo info = DecodeBlobValue(c.Value, u"FOTO");
      // Reached only when decoding raised nothing; the handler below checks the opposite, so a
      // case fails whichever way it departs from its Damaged flag.
      EXPECT_FALSE(c.Damaged);
      EXPECT_EQ(info.Embedded, c.Embedded);
      EXPECT_EQ(info.Format, c.Format);
      EXPECT_EQ(info.Start, c.Start);
      EXPECT_EQ(info.LinkedName, c.Name);
    } catch (const rtl::EDatabaseError& e) {
      EXPECT_TRUE(c.Damaged);
      EXPECT_EQ(e.Message(), u"Blob value of field \"FOTO\" is damaged");
    }
  }
  // The reverse direction gives the same numbering: even words for embedded values, odd ones for
  // linked files.
  EXPECT_EQ(BlobTypeWord(tbfUnknown, true), 0);
  EXPECT_EQ(BlobTypeWord(tbfBMP, false), 1);
  EXPECT_EQ(BlobTypeWord(tbfJPG, true), 12);
}

}  // namespace
}  // namespace components::testing
