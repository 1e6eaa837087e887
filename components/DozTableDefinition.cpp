// Creating the table component's table from its definitions and restructuring it: the engine's
// table, field, key, check and integrity-rule specifications built from FieldDefsDoz, IndexDefs,
// Constraints and ForeignKeyDefs.
#include <algorithm>

#include "components/DozHelpers.h"
#include "components/DozTable.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

// Turns the component's definitions into engine calls that make or rebuild a table.
// BuildSpecifications collects all specifications in one TSpecs, whose arrays are handed to the
// engine by pointer and count and so must outlive the call. CreateTable passes them on a closed
// dataset, then opens the relation briefly to add the indexes that are not keys. AlterTable needs
// an open dataset: it trims and adapts the same specifications to the present table, gives up its
// cursor for the restructuring and reopens. Both act on the shared handles FRltnHdl and FTableHdl,
// zeroed once the engine has released them.
struct TDozTable::TSpecs {
  doz::TDozTableInfo Info{};
  std::vector<doz::TDozFieldSpec> Fields;
  std::vector<doz::TDozKeySpec> Keys;
  std::vector<doz::TDozCheckSpec> Checks;
  std::vector<doz::TDozIntegrityRuleSpec> Rules;
};

namespace {
// Copies text into a fixed text field, at most `max` characters.
template <size_t N>
void Put(char16_t (&target)[N], const String& text, size_t max = N - 1) {
  // The smaller of the caller's limit and the array's length less one applies, which keeps room
  // for the terminator.
  doz::StrPLCopyW(target, text, static_cast<int32_t>(std::min(max, N - 1)));
}

// Definitions separate field names with ";", the engine's lists with ",": "Id;Name" becomes
// "Id,Name". The text is taken by value, so the definition keeps its own form.
String Commas(String text) {
  std::replace(text.begin(), text.end(), u';', u',');
  return text;
}

// An index the table creates itself or keeps out of its user indexes.
bool IsSystemIndexName(const String& name) {
  String dir, base, ext;
  doz::SplitFileName(name, dir, base, ext);
  if (rtl::SameText(ext, u".id") || rtl::SameText(ext, u".inr")) return true;
  // Matches ".in1" to ".in9"; ".ind" and ".in0" fail the digit test and count as user indexes.
  if (ext.size() == 4 && rtl::SameText(ext.substr(0, 3), u".in") && ext[3] >= u'1' && ext[3] <= u'9') return true;
  return name.size() >= 4 && rtl::SameText(name.substr(0, 4), u"sys_");
}

// The callback gets two counts and no component, so AlterTable keeps a TProgressScope on itself
// alive while the engine may call it.
const doz::TDozProgressFunc kRestructureProgress = [](int32_t done, int32_t total) -> int16_t {
  return ProgressCallback(done, total);
};
}  // namespace

// Appends to the lists, so it expects a fresh TSpecs. A definition it refuses raises before either
// caller has changed the table or given up a handle.
void TDozTable::BuildSpecifications(TSpecs& specs) {
  Put(specs.Info.FileName, FTableName, 255);
  specs.Info.Level = static_cast<int16_t>(FTableLevel);
  Put(specs.Info.Language, Collation, 40);
  specs.Info.EncryptionMethod = static_cast<uint8_t>(EncryptionMethod);
  specs.Info.Capacity = Capacity;

  TDozFieldDefs& defs = FieldDefsDoz();
  for (int i = 0; i < defs.Count(); ++i) {
    TDozFieldDef* def = defs.Items(i);
    doz::TDozFieldSpec spec{};
    const int16_t code = DataTypeToEngineCode(def->DataTypeDoz());
    if (code < 0) DatabaseErrorFmt(u"Data type of field %s is not available with RuzozAZ tables.", {def->Name()}, this);
    spec.No = def->InitialFieldNo;
    Put(spec.Name, def->Name(), 40);
    spec.FldType = code;
    // Code 9 is not nullable at any level, codes 1 and 18 only from level 4: an optional field of
    // code 1 gets the nullable flag at level 4 but not at level 3.
    const bool neverNullable = code == 9 || ((code == 1 || code == 18) && FTableLevel < 4);
    if (!def->Required() && !neverNullable) spec.Options |= kFieldOptionNullable;
    if (!def->CalcExpression.empty() && def->InternalCalcField()) spec.Options |= kFieldOptionComputed;
    // The expression is passed even when the computed flag was not set above; the flag alone tells
    // the engine to compute the field.
    if (!def->CalcExpression.empty()) Put(spec.RangeOrFormula, def->CalcExpression, 255);
    // The engine code decides what Param and SelectOrLink carry: Param is the size for 1 and 18,
    // the precision for 3 and 13, and a fixed 1 for 9. Other codes leave it zero.
    switch (code) {
      case 1:
      case 18:
        spec.Param = def->Size();
        Put(spec.SelectOrLink, def->Specification, 40);
        break;
      case 7:
      case 19: Put(spec.SelectOrLink, def->Specification, 40); break;
      case 8:
        if (def->Specification.empty())
          DatabaseError(u"Enumeration field must specify enumeration values in Specification property.", this);
        Put(spec.SelectOrLink, def->Specification, 255);
        break;
      case 9:
        Put(spec.SelectOrLink, ConvertIndexFieldList(def->Specification), 255);
        spec.Param = 1;
        if (def->IsSpecial()) spec.Options |= kFieldOptionSpecial;
        break;
      case 10:
      case 12:
        if (def->Specification.empty())
          DatabaseError(u"Link and relation fields must specify linked table in Specification property.", this);
        Put(spec.SelectOrLink, def->Specification, 255);
        // Required acts twice for codes 10 and 12: the nullable flag was withheld above, and the
        // null-byte flag is set here.
        if (def->Required()) spec.Options |= kFieldOptionNullByte;
        if (def->IsSpecial()) spec.Options |= kFieldOptionSpecial;
        break;
      case 3:
      case 13: spec.Param = def->Precision(); break;
      default: break;
    }
    specs.Fields.push_back(spec);
  }
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    TIndexDef* index = FIndexDefs.Items(i);
    // Only primary and unique indexes travel as keys; CreateTable makes the others one by one
    // after the table exists.
    if (!index->Options().Contains(ixPrimary) && !index->Options().Contains(ixUnique)) continue;
    doz::TDozKeySpec key{};
    key.IsPrimaryKey = index->Options().Contains(ixPrimary);
    Put(key.Name, index->Name(), 40);
    Put(key.Fields, BuildIndexSpec(index->Fields(), index->Options(), index->DescFields()), 255);
    specs.Keys.push_back(key);
  }
  for (int i = 0; i < Constraints().Count(); ++i) {
    TCheckConstraint* check = Constraints().Items(i);
    doz::TDozCheckSpec spec{};
    Put(spec.Name, check->DisplayName(), 40);
    Put(spec.SearchCondition, check->ImportedConstraint, 255);
    specs.Checks.push_back(spec);
  }
  for (int i = 0; i < ForeignKeyDefs().Count(); ++i) {
    TDozForeignKeyDef* rule = ForeignKeyDefs().Items(i);
    doz::TDozIntegrityRuleSpec spec{};
    Put(spec.Name, rule->Name(), 40);
    Put(spec.IndexSpec, Commas(rule->ChildFields), 255);
    Put(spec.MasterTable, rule->ParentTableName, 44);
    Put(spec.MasterIndexSpec, Commas(rule->ParentFields), 255);
    // The enumerator's number goes to the engine as it is, so reordering the action enumeration
    // would change the rule requested.
    spec.UpdateAction = static_cast<int16_t>(rule->UpdateAction);
    spec.DeleteAction = static_cast<int16_t>(rule->DeleteAction);
    specs.Rules.push_back(spec);
  }
}

// The table exists once the first engine call succeeds. If a later index fails, the error leaves
// with the relation closed and the table still there.
void TDozTable::CreateTable() {
  CheckInactive();
  ConnectDatabase();
  TSpecs specs;
  BuildSpecifications(specs);
  CheckResult(doz::DozSessCreateTable(SessionHandle(), specs.Info, Password.c_str(),
                                      static_cast<int16_t>(specs.Fields.size()), specs.Fields.data(),
                                      static_cast<int16_t>(specs.Keys.size()), specs.Keys.data(),
                                      static_cast<int16_t>(specs.Checks.size()), specs.Checks.data(),
                                      static_cast<int16_t>(specs.Rules.size()), specs.Rules.data()),
              rtl::Format(u"Creating table \"%s\"", {FTableName}));
  if (FIndexDefs.Count() == 0 && FFulltextIndexDefs.Count() == 0) return;
  const int16_t relation = OpenRelation();
  try {
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
      TIndexDef* index = FIndexDefs.Items(i);
      // Primary and unique indexes were already made from specs.Keys; creating them here would
      // make them a second time.
      if (index->Options().Contains(ixPrimary) || index->Options().Contains(ixUnique) ||
          IsSystemIndexName(index->Name()))
        continue;
      const String spec = BuildIndexSpec(index->Fields(), index->Options(), index->DescFields());
      CheckResult(doz::DozRltnCreateIndex(relation, NormalizeIndexName(index->Name()).c_str(), spec.c_str(), false,
                                          Capacity, {}),
                  rtl::Format(u"Creating index \"%s\"", {index->Name()}));
    }
    for (int i = 0; i < FFulltextIndexDefs.Count(); ++i) {
      TDozFulltextIndexDef* index = FFulltextIndexDefs.Items(i);
      CheckResult(doz::DozRltnCreateFullTextIndex2(relation, index->Name().c_str(), Commas(index->Fields).c_str(),
                                                   index->Dictionary.c_str(), index->Separators.c_str(), {}, nullptr),
                  rtl::Format(u"Creating full-text index %s", {index->Name()}));
    }
  } catch (...) {
    // The relation was opened only for the index work, so this path closes it just as the normal
    // end does, then passes the original error on.
    doz::DozRltnClose(relation);
    FRltnHdl = 0;
    throw;
  }
  doz::DozRltnClose(relation);
  FRltnHdl = 0;
}

void TDozTable::AlterTable() {
  CheckActive();
  TSpecs specs;
  BuildSpecifications(specs);
  doz::TDozTableInfo present{};
  doz::DozRltnGetTableInfo(FRltnHdl, present);
  // The engine carries the table's indexes over itself: a key whose index the table already has
  // would be made twice and refused, so only new keys are passed.
  std::erase_if(specs.Keys, [this](const doz::TDozKeySpec& key) {
    // Only the sign of the result matters, a negative one meaning no index of that name, so a
    // one-character buffer is enough.
    char16_t desc[2] = {};
    return doz::DozRltnGetIndexDesc(FRltnHdl, key.Name, desc, 1, false, false) >= 0;
  });
  // Differs from present.Level when a level was assigned after the table was opened; that is how a
  // table is moved to another level.
  const int16_t newLevel = specs.Info.Level;
  for (doz::TDozFieldSpec& spec : specs.Fields) {
    String formula(spec.RangeOrFormula);
    if (formula.empty()) continue;
    const String name(spec.Name);
    // Formulas change form only when the move crosses between levels 4 and 5. From 6 to 4, "@a+b"
    // becomes "a+b"; from 3 to 6, "a+b" becomes "@a+b"; from 6 to 5 it stays as it is.
    if (present.Level > 4 && newLevel <= 4) {
      if (formula[0] != u'@')
        DatabaseErrorFmt(u"Altering table %s: Expression for calculated field \"%s\" can not be translated to ZuvudOD. "
                         u"Translate it manually, prefix it with \"@\" and try again",
                         {FTableName, name}, this);
      formula.erase(0, 1);
    } else if (present.Level <= 4 && newLevel > 4) {
      // With the marker, 254 characters become 255, the most that Put writes back below; one more
      // would lose the formula's last character.
      if (formula.size() > 254)
        DatabaseErrorFmt(u"Altering table %s: Expression for calculated field \"%s\" is too long to add the "
                         u"necessary \"@\" marker. Make it one character shorter",
                         {FTableName, name}, this);
      formula.insert(0, 1, u'@');
    }
    Put(spec.RangeOrFormula, formula, 255);
  }
  int16_t result = 0;
  {
    TProgressScope progress(this);
    // The cursor goes before the restructuring, while the relation stays open because the engine
    // restructures through its handle.
    doz::DozTableDelete(FTableHdl);
    FTableHdl = 0;
    result = doz::DozRltnRestructure(FRltnHdl, specs.Info, Password.c_str(), static_cast<int16_t>(specs.Fields.size()),
                                     specs.Fields.data(), static_cast<int16_t>(specs.Keys.size()), specs.Keys.data(),
                                     static_cast<int16_t>(specs.Checks.size()), specs.Checks.data(),
                                     static_cast<int16_t>(specs.Rules.size()), specs.Rules.data(),
                                     kRestructureProgress);
    // The error leaves only after the dataset is open again (its reopening error replaces it).
    const int16_t session = SessionHandle();
    int16_t reason = 0;
    char16_t message[256] = {};
    // Fetched before the reopening, whose own engine calls could replace the session's last error.
    if (result < 0) doz::DozSessGetLastError(session, reason, message, 255);
    try {
      // The dataset still counts as active but has no cursor; it gets one back before the regular
      // Close below.
      OpenCursorHandle();
    } catch (...) {
      Close();
      UnregisterFromDatabase();
      throw;
    }
    // A full close and open allocates the record and key buffers anew, in the layout the table has
    // now.
    Close();
    Open();
    if (result < 0)
      RaiseDozErrorFromTexts(rtl::Format(u"Altering table %s", {FTableName}), result, [&] {
        // The general text for the result code; the session's own message, saved before the
        // reopening, is passed beside it.
        char16_t text[256] = {};
        doz::DozGetErrorMsg(result, text, 255);
        return String(text);
      }(), static_cast<int16_t>(-reason), String(message));
  }
}

}  // namespace components
