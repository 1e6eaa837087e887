/*
 * Checks the collections that describe a dataset's fields, indexes, constraints and query
 * parameters. Items are added, renamed, moved, copied and looked up by name or id, and the cases
 * pin down when the owner hears of a change and what a refused call leaves untouched. Parameters
 * come from parsing SQL text, then receive types and values from setters, other lists or fields. A
 * small in-memory dataset serves as the owner where one is needed.
 */
#include "platform/data/FieldDefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/data/IndexDefs.h"
#include "platform/data/Params.h"
#include "platform/data/tests/MemoryDataSet.h"

namespace {

using namespace data;
using data::doubles::TMemoryDataSet;
using rtl::String;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Counts the definition changes its collections report.
class CountingDataSet : public TMemoryDataSet {
 public:
  int DefChanges = 0;
  // Counts without passing the call on, so the number is exactly what the collection reported.
  void DefChanged(TDefCollection*) override { ++DefChanges; }
};

// An id belongs to an item for life, while its index shifts: once A is deleted, B moves to index 0
// and keeps its id, and C gets a new id above B's instead of taking over A's.
TEST(FieldDefs, ItemsKeepUniqueIdsThatAreNeverReused) {
  TMemoryDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* a = defs.Add(u"A", ftInteger);
  TFieldDef* b = defs.Add(u"B", ftString, 20, true);
  EXPECT_NE(a->ID(), b->ID());
  // Read before the delete, because item A must not be used after it.
  int idA = a->ID(), idB = b->ID();
  defs.Delete(0);
  TFieldDef* c = defs.Add(u"C", ftFloat);
  EXPECT_NE(c->ID(), idA);
  EXPECT_GT(c->ID(), idB);
  EXPECT_EQ(defs.FindItemID(idA), nullptr);
  EXPECT_EQ(defs.FindItemID(idB), b);
  EXPECT_EQ(b->Index(), 0);
  EXPECT_TRUE(b->Required());
  EXPECT_EQ(b->Size(), 20);
  EXPECT_EQ(defs.Find(u"b"), b);
  EXPECT_EQ(defs.IndexOf(u"C"), 1);
  EXPECT_EQ(defs.Find(u"A"), nullptr);
  EXPECT_THAT([&] { defs.FieldDefByName(u"A"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("A(z) A mező nem található")));
  // A duplicate name is refused before the item joins the list, so the count stays at 2.
  EXPECT_THAT([&] { defs.Add(u"B", ftInteger); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Ismétlődő név: 'B' (mezőleírások)")));
  EXPECT_EQ(defs.Count(), 2);
}

// Update brackets nest. The inner EndUpdate reports nothing, and the outer one reports the two
// adds and the size change as a single update, to the event and to the dataset alike. Outside a
// bracket a change is reported at once.
TEST(FieldDefs, UpdateBracketsReportOneChange) {
  CountingDataSet ds;
  int updates = 0;
  ds.FieldDefs().OnUpdate = [&](TDefCollection*) { ++updates; };
  ds.FieldDefs().BeginUpdate();
  ds.FieldDefs().Add(u"A", ftInteger);
  ds.FieldDefs().Add(u"B", ftInteger);
  ds.FieldDefs().BeginUpdate();
  ds.FieldDefs().Items(0)->SetSize(4);
  ds.FieldDefs().EndUpdate();
  EXPECT_EQ(updates, 0);
  ds.FieldDefs().EndUpdate();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(ds.DefChanges, 1);
  ds.FieldDefs().Items(1)->SetRequired(true);
  EXPECT_EQ(updates, 2);
}

// Updated tells whether the definitions have been read since they last became stale. Adding a
// definition to the dataset does not set it; Update or Open does, and a property change event
// clears it again, even while the dataset is open.
TEST(FieldDefs, UpdatedFollowsTheDatasetsDefinitions) {
  TMemoryDataSet ds;
  ds.AddFieldDef(u"ID", ftInteger);
  EXPECT_FALSE(ds.FieldDefs().Updated());
  ds.FieldDefs().Update();  // a closed dataset reads them for information only
  EXPECT_TRUE(ds.FieldDefs().Updated());
  EXPECT_FALSE(ds.Active());
  ds.Open();
  EXPECT_TRUE(ds.FieldDefs().Updated());
  ds.DataEvent(dePropertyChange);
  EXPECT_FALSE(ds.FieldDefs().Updated());
}

// Copies name, size, kind and attributes. Field numbers count from 1, so the second item has
// number 2.
TEST(FieldDefs, AssignCopiesEveryItem) {
  TMemoryDataSet a, b;
  a.AddFieldDef(u"X", ftString, 30, true);
  a.FieldDefs().Items(0)->SetAttributes({faReadonly, faRequired});
  a.AddFieldDef(u"Y", ftDate);
  b.FieldDefs().Assign(a.FieldDefs());
  ASSERT_EQ(b.FieldDefs().Count(), 2);
  EXPECT_EQ(b.FieldDefs().Items(0)->Name(), u"X");
  EXPECT_EQ(b.FieldDefs().Items(0)->Size(), 30);
  EXPECT_TRUE(b.FieldDefs().Items(0)->Attributes().Contains(faReadonly));
  EXPECT_EQ(b.FieldDefs().Items(1)->DataType(), ftDate);
  EXPECT_EQ(b.FieldDefs().Items(1)->FieldNo(), 2);
}

// The argument becomes the field's owner, and the field also joins the dataset of the definition.
// The attributes turn into the Required and ReadOnly flags.
TEST(FieldDefs, CreateFieldCarriesTheDefinition) {
  TMemoryDataSet ds;
  TFieldDef* def = ds.AddFieldDef(u"NAME", ftString, 12, true);
  def->SetAttributes({faRequired, faReadonly});
  TField* field = def->CreateField(&ds);
  EXPECT_EQ(field->DataSet(), &ds);
  EXPECT_EQ(field->Size(), 12);
  EXPECT_TRUE(field->Required);
  EXPECT_TRUE(field->ReadOnly);
  EXPECT_EQ(field->Owner(), &ds);
}

TEST(IndexDefs, OptionsFieldsAndSearch) {
  TMemoryDataSet ds;
  TIndexDefs defs(&ds);
  defs.Add(u"PK", u"ID", {ixPrimary, ixUnique});
  defs.Add(u"BYNAME", u"NAME;CITY", {ixCaseInsensitive});
  TIndexDef* expr = defs.AddIndexDef();
  expr->SetName(u"UPPER");
  expr->SetExpression(u"Upper(NAME)");
  TIndexDef* desc = defs.Add(u"NEWEST", u"DATE;ID", {ixDescending});
  desc->SetDescFields(u"DATE");
  EXPECT_TRUE(defs.Find(u"pk")->Options().Contains(ixPrimary));
  EXPECT_EQ(defs.Find(u"UPPER")->Expression(), u"Upper(NAME)");
  // Setting an expression marks the index with ixExpression, although no options were given.
  EXPECT_TRUE(defs.Find(u"UPPER")->Options().Contains(ixExpression));
  EXPECT_EQ(defs.Find(u"BYNAME")->Expression(), u"");
  // FindIndexForFields needs the complete field list but ignores case and blanks, so NAME alone
  // finds nothing. GetIndexForFields accepts leading fields, and its flag says whether case is to
  // be ignored: NAME matches BYNAME with true, but not with false.
  EXPECT_EQ(defs.FindIndexForFields(u"name; city"), defs.Find(u"BYNAME"));
  EXPECT_EQ(defs.FindIndexForFields(u"NAME"), nullptr);
  EXPECT_EQ(defs.GetIndexForFields(u"NAME", true), defs.Find(u"BYNAME"));
  EXPECT_EQ(defs.GetIndexForFields(u"NAME", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields(u"DATE", false), desc);
  EXPECT_THAT([&] { defs.Find(u"NONE"); }, ThrowsMessage<rtl::EDatabaseError>(StrEq("A(z) 'NONE' index nem található")));
  EXPECT_THAT([&] { defs.Add(u"pk", u"X", {}); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Ismétlődő indexnév: 'pk'")));
  // A copy needs no dataset of its own. Its items keep their order and details and have distinct
  // ids.
  TIndexDefs copy(nullptr);
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_EQ(copy.Items(3)->DescFields(), u"DATE");
  EXPECT_NE(copy.Items(0)->ID(), copy.Items(1)->ID());
}

// Blanks around a name are trimmed, a semicolon inside double quotes belongs to the name, and a
// blank part is dropped, so four parts give three names.
TEST(IndexDefs, SplitFieldNamesTrimsAndUnquotes) {
  EXPECT_THAT(SplitFieldNames(u" A ;\"B;C\"; ;D"), ::testing::ElementsAre(u"A", u"B;C", u"D"));
  EXPECT_TRUE(SplitFieldNames(u"").empty());
}

// Assign copies the names and conditions into a list of its own. With one item, index 1 is already
// out of range and raises.
TEST(CheckConstraints, HoldTheirConditions) {
  TMemoryDataSet ds;
  TCheckConstraint* c = ds.Constraints().Add();
  c->SetDisplayName(u"POSITIVE");
  c->ImportedConstraint = u"AR > 0";
  c->ErrorMessage = u"Az ár pozitív";
  TCheckConstraints copy;
  copy.Assign(ds.Constraints());
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0)->DisplayName(), u"POSITIVE");
  EXPECT_EQ(copy.Items(0)->ImportedConstraint, u"AR > 0");
  EXPECT_THROW(copy.ItemAt(1), rtl::EListError);
}

// Each name after a colon becomes a parameter and a question mark in the returned text. A colon
// inside quotes is left as it stands.
TEST(Params, ParseSqlFindsNamesOutsideQuotes) {
  TParams params;
  String text = params.ParseSQL(u"SELECT * FROM T WHERE A=:Kezd AND B=':x' AND C=:Zar", true);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0)->Name(), u"Kezd");
  EXPECT_EQ(params.Items(1)->Name(), u"Zar");
  EXPECT_EQ(text, u"SELECT * FROM T WHERE A=? AND B=':x' AND C=?");
}

// Each case gives the SQL, the parameter names expected in order of first appearance, and the text
// that must come back. In the last one the closing bracket ends the name and is kept.
TEST(Params, ParseSqlEdgeCases) {
  struct Case {
    const char16_t* Sql;
    std::vector<String> Names;
    const char16_t* Text;
  };
  const Case cases[] = {
      {u"a=:p1 and b=:p1", {u"p1"}, u"a=? and b=?"},          // one parameter per name
      {u"t='12:30' and \":n\"=1", {}, u"t='12:30' and \":n\"=1"},  // inside literals
      {u"x=::y", {}, u"x=:y"},                                  // escaped colon
      {u"x = : y", {}, u"x = : y"},                             // a lone colon is text
      {u"x=:\"a b\",y=:Ár", {u"a b", u"Ár"}, u"x=?,y=?"},       // quoted and accented names
      {u"x=:n)", {u"n"}, u"x=?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Sql));
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.Sql, true), c.Text);
    std::vector<String> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params.Items(i)->Name());
    EXPECT_EQ(names, c.Names);
  }
}

// A parsed parameter starts Null and unbound. A setter gives it a value, takes the type from the
// kind of setter and marks it bound; lookup by name ignores case.
TEST(Params, SettersSetTypeValueAndBound) {
  TParams params;
  params.ParseSQL(u"select :Kezd, :Zar, :Nap", true);
  TParam* kezd = params.ParamByName(u"kezd");
  EXPECT_FALSE(kezd->Bound);
  EXPECT_TRUE(kezd->IsNull());
  kezd->SetAsString(u"2024");
  EXPECT_EQ(kezd->DataType(), ftString);
  EXPECT_TRUE(kezd->Bound);
  params.ParamByName(u"Zar")->SetAsInteger(7);
  EXPECT_EQ(params.ParamByName(u"Zar")->DataType(), ftInteger);
  EXPECT_EQ(params.ParamByName(u"Zar")->AsString(), u"7");
  params.ParamByName(u"Nap")->SetAsDate(rtl::EncodeDate(2024, 2, 29));
  EXPECT_EQ(params.ParamByName(u"Nap")->DataType(), ftDate);
  EXPECT_THAT([&] { params.ParamByName(u"Nincs"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("A(z) 'Nincs' paraméter nem található")));
  // re-parsing keeps values when the caller copies them by name
  TParams next;
  next.ParseSQL(u"select :Zar, :Uj", true);
  // Values are matched by name: Zar takes over 7, while Uj has no counterpart and stays unbound.
  next.AssignValues(params);
  EXPECT_EQ(next.ParamByName(u"Zar")->AsInteger(), 7);
  EXPECT_FALSE(next.ParamByName(u"Uj")->Bound);
  Variant both = params.ParamValues(u"Kezd;Zar");
  EXPECT_EQ(both[0].AsString(), u"2024");
  EXPECT_EQ(both[1].AsInteger(), 7);
}

// The parameter starts with an unknown type and takes both type and value from the field. Unlike
// the setters, this leaves Bound false.
TEST(Params, AssignFieldTakesTypeAndValue) {
  TMemoryDataSet ds;
  ds.AddFieldDef(u"N", ftString, 10);
  ds.Open();
  ds.AppendRecord({u"alma"});
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, u"N", ptInput);
  p->AssignField(*ds.FieldByName(u"N"));
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->AsString(), u"alma");
  EXPECT_FALSE(p->Bound);
}


TEST(Collections, MovingAnItemKeepsItsIdAndReportsAChange) {
  CountingDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* a = defs.Add(u"A", ftInteger);
  defs.Add(u"B", ftInteger);
  TFieldDef* c = defs.Add(u"C", ftInteger);
  int id = c->ID();
  // The three adds have already been reported, so the move is measured against this count.
  int before = ds.DefChanges;
  // Gives the order C, A, B. The move is one change, however many items shift.
  c->SetIndex(0);
  EXPECT_EQ(defs.Items(0), c);
  EXPECT_EQ(c->ID(), id);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(ds.DefChanges, before + 1);
  defs.Move(0, 99);  // clamped to the end
  EXPECT_EQ(c->Index(), 2);
  // Index 3 is one past the last of three items.
  EXPECT_THAT([&] { defs.Delete(3); },
              ThrowsMessage<rtl::EListError>(StrEq("List index out of bounds (3)")));
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
  EXPECT_EQ(defs.FindItemID(id), nullptr);
}

// The name check ignores case and runs before the rename, so B keeps its name. Open fields are
// checked separately, with a message of their own.
TEST(Collections, RenamingToAnotherItemsNameIsRefused) {
  TMemoryDataSet ds;
  ds.AddFieldDef(u"A", ftInteger);
  TFieldDef* b = ds.AddFieldDef(u"B", ftInteger);
  EXPECT_THAT([&] { b->SetName(u"a"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Ismétlődő név: 'a' (mezőleírások)")));
  EXPECT_EQ(b->Name(), u"B");
  ds.Open();
  EXPECT_THAT([&] { ds.FieldByName(u"B")->SetFieldName(u"A"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Ismétlődő mezőnév: 'A'")));
}

}  // namespace
