// The record number of a table component on a string index, as the film list's scroll bar reads it:
// a table shaped like the application's Film table (CIM string 35, nullable, non-unique index CIM)
// holding Hungarian titles with accents, titles of different lengths, empty and NULL titles and
// duplicates, written through the table component, through SQL INSERT and through the flat
// interface; walked on index CIM, every record answers its place 1..N.
#include <gtest/gtest.h>

#include <cstring>

#include "components/DozQuery.h"
#include "components/tests/ComponentTestSupport.h"

namespace components::testing {
namespace {
using namespace data;

// Titles with accents, of different lengths, empty, duplicated; nullptr stands for NULL.
const char16_t* const kTitles[] = {
    u"Árvíztűrő tükörfúrógép", u"Őszi szonáta", u"A", u"", nullptr, u"Édes Anna", u"Az ötödik pecsét",
    u"Szindbád", u"Édes Anna", u"Üvegtigris", u"szindbád", u"Egri csillagok és a török félhold legendája",
    nullptr, u"Ábel a rengetegben", u"", u"Z", u"Körhinta", u"A tanú", u"A tanú", u"Kincskereső kisködmön"};
constexpr int kTitleCount = static_cast<int>(std::size(kTitles));

enum class TFill { Component, ComponentEditedShorter, Sql, Flat };

class TitleOrderFixture : public FilmTableFixture, public ::testing::WithParamInterface<TFill> {
 protected:
  void SetUp() override {
    FilmTableFixture::SetUp();
    Table->SetTableLevel(6);
    TDozFieldDefs& defs = Table->FieldDefsDoz();
    defs.Add(u"CIM", dtString, 35);
    defs.Add(u"ECIM", dtString, 35);
    defs.Add(u"JATEKI", dtInteger);
    defs.Add(u"LEIRAS", dtMemo);
    Table->IndexDefs().Add(u"CIM", u"CIM", {});
    Table->IndexDefs().Add(u"JATEKI", u"JATEKI", {});
    Table->CreateTable();
  }

  void Fill(TFill how) {
    switch (how) {
      case TFill::Component:
      case TFill::ComponentEditedShorter:
        Table->Open();
        for (int i = 0; i < kTitleCount; ++i) {
          Table->Append();
          // Written first as a long title, then edited to its own: the bytes after the shorter
          // title's end keep the longer one's characters.
          if (how == TFill::ComponentEditedShorter) {
            Table->FieldByName(u"CIM")->SetAsString(u"Egy nagyon hosszú cím, ami kitölti a mezőt");
            Table->FieldByName(u"JATEKI")->SetAsInteger(i);
            Table->Post();
            Table->Edit();
          }
          SetTitle(kTitles[i]);
          Table->FieldByName(u"JATEKI")->SetAsInteger(i);
          Table->Post();
        }
        Table->Close();
        break;
      case TFill::Sql:
        for (int i = 0; i < kTitleCount; ++i) {
          TDozQuery insert;
          insert.SetDatabaseName(u"FilmDb");
          insert.SQL().Add(u"INSERT INTO Film (CIM, JATEKI) VALUES (:C, :J)");
          if (kTitles[i] == nullptr)
            insert.ParamByName(u"C")->Clear();
          else
            insert.ParamByName(u"C")->SetAsString(kTitles[i]);
          insert.ParamByName(u"J")->SetAsInteger(i);
          insert.ExecSQL();
        }
        break;
      case TFill::Flat: {
        // The record image is made by the component once per title, then its title's bytes
        // after the end are filled with 'x' and it is appended through the flat interface.
        Table->Open();
        TDozFieldDef* def = Table->FieldDefsDoz().Find(u"CIM");
        ASSERT_NE(def, nullptr);
        const int16_t h = Table->Handle();
        std::vector<uint8_t> image(static_cast<size_t>(doz::DozTableGetRecordSize(h)));
        for (int i = 0; i < kTitleCount; ++i) {
          Table->Append();
          SetTitle(kTitles[i]);
          Table->FieldByName(u"JATEKI")->SetAsInteger(i);
          Table->Post();
          ASSERT_EQ(doz::DozTableGetRecord(h, image.data(), static_cast<int32_t>(image.size())), 0);
          Table->Delete();
          uint8_t* field = image.data() + def->BufPosition;
          const int length = field[1];  // flag byte, then the length byte
          for (int b = 2 + length; b < def->BufSize; ++b) field[b] = 'x';
          ASSERT_EQ(doz::DozTableAppend(h), 0);
          ASSERT_EQ(doz::DozTableSetRecord(h, image.data(), static_cast<int32_t>(image.size())), 0);
          ASSERT_EQ(doz::DozTableAppendConfirm(h), 0);
        }
        Table->Close();
        break;
      }
    }
  }
  void SetTitle(const char16_t* title) {
    if (title == nullptr)
      Table->FieldByName(u"CIM")->Clear();
    else
      Table->FieldByName(u"CIM")->SetAsString(title);
  }

};

TEST_P(TitleOrderFixture, EveryRecordAnswersItsPlaceOnTheTitleIndex) {
  Fill(GetParam());
  Table->SetIndexName(u"CIM");
  Table->Open();
  ASSERT_EQ(Table->RecordCount(), kTitleCount);
  std::vector<int> order;  // JATEKI in index order
  int expected = 1;
  for (Table->First(); !Table->Eof(); Table->Next(), ++expected) {
    EXPECT_EQ(Table->RecNo(), expected) << "title '" << rtl::ToUtf8(Table->FieldByName(u"CIM")->AsString()) << "'";
    order.push_back(Table->FieldByName(u"JATEKI")->AsInteger());
  }
  ASSERT_EQ(static_cast<int>(order.size()), kTitleCount);

  // Back from the end, by MoveBy, and to each record by Locate on its number.
  int place = kTitleCount;
  for (Table->Last(); !Table->Bof(); Table->Prior(), --place) EXPECT_EQ(Table->RecNo(), place);
  Table->First();
  Table->MoveBy(7);
  EXPECT_EQ(Table->RecNo(), 8);
  Table->MoveBy(-3);
  EXPECT_EQ(Table->RecNo(), 5);
  for (int p = 1; p <= kTitleCount; ++p) {
    ASSERT_TRUE(Table->Locate(u"JATEKI", Variant(order[static_cast<size_t>(p - 1)]), {}));
    EXPECT_EQ(Table->RecNo(), p) << "JATEKI " << order[static_cast<size_t>(p - 1)];
  }
  // FindNearest lands on the first of equal titles.
  for (const char16_t* title : {u"Édes Anna", u"A tanú", u"Szindbád", u"Körhinta", u"Üvegtigris"}) {
    Table->FindNearest({String(title)});
    const int at = Table->RecNo();
    EXPECT_GT(at, 0) << rtl::ToUtf8(title);
    if (at <= 0) continue;
    Table->Prior();
    if (!Table->Bof()) EXPECT_EQ(Table->RecNo(), at - 1) << rtl::ToUtf8(title);
  }
}

INSTANTIATE_TEST_SUITE_P(Fills, TitleOrderFixture,
                         ::testing::Values(TFill::Component, TFill::ComponentEditedShorter, TFill::Sql,
                                           TFill::Flat),
                         [](const ::testing::TestParamInfo<TFill>& info) {
                           switch (info.param) {
                             case TFill::Component: return "Component";
                             case TFill::ComponentEditedShorter: return "ComponentEditedShorter";
                             case TFill::Sql: return "Sql";
                             case TFill::Flat: return "Flat";
                           }
                           return "";
                         });

}  // namespace
}  // namespace components::testing
