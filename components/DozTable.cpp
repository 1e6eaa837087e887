/*
 * Runs a table dataset over two engine handles: the relation, which gives the table's definitions,
 * and a cursor on it, which reads rows. OpenCursorHandle creates both; InternalOpen then reads the
 * definitions, applies the master link and the order, and goes to the start. The order comes from
 * an index name or from a field list, and setting one clears the other. Key search and ranges
 * share the key buffers: SetKeyFields writes values through the index's fields, then the raw
 * buffers go to the engine. A change of position or order ends in a Resync or a First, so that the
 * record buffers follow the cursor.
 */
#include "components/DozTable.h"

#include <algorithm>

#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

namespace {
// The field count for searches that take the key buffer as it stands. FindKey passes the number of
// its values instead.
constexpr int32_t kAllKeyLevels = 256;

// Splits a text by ExtractQuotedToken's rules.
std::vector<String> Tokens(const String& text, char16_t separator, char16_t quote) {
  rtl::TStringList list;
  doz::SplitQuotedString(text, separator, quote, list);
  std::vector<String> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}
}  // namespace

// Drops one index file extension, ignoring case: "ByName.IND" gives "ByName". A name that is
// nothing but the extension is kept, so the result is empty only for an empty name.
String NormalizeIndexName(const String& name) {
  for (const char16_t* ext : {u".ind", u".tdbi"}) {
    const size_t n = std::char_traits<char16_t>::length(ext);
    if (name.size() > n && rtl::SameText(std::u16string_view(name).substr(name.size() - n), ext))
      return name.substr(0, name.size() - n);
  }
  return name;
}

// ======== life and properties ========

TDozTable::TDozTable(rtl::TComponent* owner) : TDozDataSet(owner) {
  FTableLevel = 6;
  // The link reports changes of the master through these two callbacks; they capture this, so the
  // link must not outlive the table.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing has to happen here: once the base destructor runs, virtual calls no longer reach this
// class's InternalClose and its members are gone.
TDozTable::~TDozTable() { CloseBeforeDestroy(); }

void TDozTable::SetTableName(const String& value) {
  // Tested before CheckInactive, so setting the same name again is accepted on an open table.
  if (value == FTableName) return;
  CheckInactive();
  FTableName = value;
  DataEvent(dePropertyChange);
}

void TDozTable::SetExclusive(bool value) {
  // Unlike the table name, this is refused on an open table even when the value stays the same;
  // SetReadOnly does likewise.
  CheckInactive();
  FExclusive = value;
}

void TDozTable::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

void TDozTable::SetTableLevel(int32_t value) {
  // The level also matters when reading: below 4, ReadFulltextIndexDefs takes another path.
  if (value < 1 || value > 6) DatabaseErrorFmt(SDozTableLevelRange, {value}, this);
  FTableLevel = value;
}

// Needs this table closed, because SetReadOnly and SetExclusive refuse an open one. A source that
// is no TDozTable gives only what the base class copies.
void TDozTable::Assign(TDataSet& source) {
  TDozDataSet::Assign(source);
  auto* from = dynamic_cast<TDozTable*>(&source);
  if (from == nullptr) return;
  SetTableName(from->FTableName);
  EncryptionMethod = from->EncryptionMethod;
  Password = from->Password;
  SetReadOnly(from->FReadOnly);
  SetExclusive(from->FExclusive);
  SetIndexName(from->FIndexName);
  FIndexDefs.Assign(from->FIndexDefs);
  FFulltextIndexDefs.Assign(from->FFulltextIndexDefs);
  StoreDefs = from->StoreDefs;
  Collation = from->Collation;
  Capacity = from->Capacity;
  FlushMode = from->FlushMode;
  OpenMode = from->OpenMode;
  FulltextIndexName = from->FulltextIndexName;
  FullTextTable = from->FullTextTable;
  SetMasterSource(from->FMasterSource);
  SetMasterFields(from->FMasterFields);
  SetDetailFields(from->FDetailFields);
}

void TDozTable::DefChanged(TDefCollection* sender) {
  (void)sender;
  StoreDefs = true;
}

// ======== opening and closing ========

int16_t TDozTable::OpenRelation() {
  if (FTableName.empty()) DatabaseErrorFmt(SDozNoTableName, {Name()});
  const bool force = OpenMode == tomForce;
  int16_t relation = FDatabase->OpenTableWithLinks(
      FTableName, Password, FDatabase->GetTableOpenFlags(FExclusive, kAllAccessRights, FlushMode), force);
  // The first try asks for all access rights. On -1 a second try asks with an empty set of rights,
  // but only when neither the table nor the database is read-only.
  if (relation == -1 && !FReadOnly && !FDatabase->ReadOnly())
    relation = FDatabase->OpenTableWithLinks(FTableName, Password,
                                             FDatabase->GetTableOpenFlags(FExclusive, {}, FlushMode), force);
  FRltnHdl = relation;
  // A handle of 0 is a failure too, but carries no error code, so -1 is reported in its place.
  if (relation < 1)
    RaiseDozErrorFmt(SessionHandle(), u"Opening table \"%s\"", {FTableName}, relation == 0 ? int16_t{-1} : relation);
  return relation;
}

// The order is fixed: the relation needs a connected database, and the cursor is created on the
// relation handle.
void TDozTable::OpenCursorHandle() {
  ConnectDatabase();
  OpenRelation();
  const String cursorName = Name().empty() ? String(u"VCLTable_") : u"VCLTable_For_" + FTableName;
  const int16_t handle = doz::DozTableCreate(FRltnHdl, cursorName.c_str());
  if (handle < 1) RaiseDozErrorFmt(SessionHandle(), u"Opening RuzozAZ table %s", {FTableName}, handle == 0 ? int16_t{-101} : handle);
  FTableHdl = handle;
}

void TDozTable::InternalOpen() {
  TDozDataSet::InternalOpen();
  doz::TDozTableInfo info{};
  // When the engine gives no information, the three properties keep the values they had before
  // opening.
  if (doz::DozRltnGetTableInfo(FRltnHdl, info) >= 0) {
    Collation = String(info.Language);
    EncryptionMethod = static_cast<TDozEncryptionMethod>(info.EncryptionMethod);
    Capacity = info.Capacity;
  }
  if (FMasterSource != nullptr) {
    SetupMasterLink();
    ApplyMasterLink();
  }
  // This can only take the right to modify away; a table the base class found unmodifiable stays
  // so with FReadOnly off.
  if (FReadOnly) FCanModify = false;
  ReadDefinitions();
  ApplyOrder();
  // Comes last because the order and the master link decide which row is the first.
  InternalFirst();
}

// The field list is looked at first, then the index name. With neither set, the cursor keeps the
// order the engine opened it with.
void TDozTable::ApplyOrder() {
  if (!FIndexFieldNames.empty())
    ApplyIndexFieldNames(FIndexFieldNames);
  else if (!FIndexName.empty())
    SwitchToIndex(FIndexName);
}

bool TDozTable::PostedRowStaysCurrent() const {
  // A range, a filter or a master's link may move the cursor off a row it does not admit.
  return FAppendFill && !FRangeSet && !Filtered() && FMasterSource == nullptr;
}

// The range ends with the cursor, so its flag is reset here. The key buffers are emptied because
// the next opening may have another record layout, and AllocateKeyBuffers would keep old contents
// in any buffer that is large enough.
void TDozTable::InternalClose() {
  FAppendFill = false;
  FRangeSet = false;
  for (auto& key : FKeyBuffers) {
    key.clear();
    key.shrink_to_fit();
  }
  TDozDataSet::InternalClose();
}

// A buffer that is already large enough is left untouched, so key values set earlier survive until
// the search or range that uses them. A new one starts zeroed.
void TDozTable::AllocateKeyBuffers() {
  for (auto& key : FKeyBuffers)
    if (key.size() < FRecBufSize) key.assign(FRecBufSize, 0);
}

// Runs a step on an open table and restores the state found: a table opened here is closed again
// even when the step throws, one that was open stays open. Callers that only need the definitions
// pass an empty step, since opening reads them.
void TDozTable::WithOpenDataSet(const std::function<void()>& step) {
  const bool wasActive = Active();
  if (!wasActive) Open();
  try {
    step();
  } catch (...) {
    if (!wasActive) Close();
    throw;
  }
  if (!wasActive) Close();
}

// ======== order ========

void TDozTable::SwitchToIndex(const String& name) {
  const String index = NormalizeIndexName(name);
  const int16_t result = doz::DozTableSetIndex(FTableHdl, index.c_str(), false);
  // The engine's -16 is raised as a plain "missing index" error; other failures use the same text
  // but carry the engine's code.
  if (result == -16) DatabaseErrorFmt(SDozIndexMissing, {index});
  if (result != 0) RaiseDozErrorFmt(SessionHandle(), SDozIndexMissing, {index}, result);
  // Reached only after success, and stores the name without extension: setting "ByName.ind" leaves
  // "ByName".
  FIndexName = index;
}

// Dataset properties separate fields by semicolons, the engine by commas: "Name;City" is sent as
// "Name,City".
void TDozTable::ApplyIndexFieldNames(const String& value) {
  String list = value;
  std::replace(list.begin(), list.end(), u';', u',');
  CheckResult(doz::DozTableSetSortOrder(FTableHdl, list.c_str()), u"Setting index field names");
}

// A new order keeps the active record but changes its neighbours. The engine cursor is therefore
// put back on that record first, and Resync then reads the rows around it.
void TDozTable::ResyncOnActiveRecord() {
  if (!Active()) return;
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TDozTable::SetIndexName(const String& value) {
  if (value == FIndexName) return;
  const String oldName = FIndexName, oldFields = FIndexFieldNames;
  // The two kinds of order exclude each other, so the field list goes when an index name is set.
  // The old values are kept for the case of a refusal.
  FIndexFieldNames.clear();
  FIndexName = value;
  // On a closed table the name is only remembered; ApplyOrder applies it at the next opening.
  if (!IsCursorOpen()) return;
  // An edit in progress has to be finished before the order changes under it. The cursor can
  // already be open while the dataset is not yet active, and then there is none.
  if (Active()) CheckBrowseMode();
  try {
    SwitchToIndex(value);
  } catch (...) {
    // A refused switch leaves the order and both names as they were.
    FIndexName = oldName;
    FIndexFieldNames = oldFields;
    throw;
  }
  ResyncOnActiveRecord();
}

// The counterpart of SetIndexName. With the index name cleared, FindKey and GotoKey refuse to
// work, while ranges and FindNearest get their fields from the engine's description of the order.
void TDozTable::SetIndexFieldNames(const String& value) {
  if (value == FIndexFieldNames) return;
  const String oldName = FIndexName, oldFields = FIndexFieldNames;
  FIndexName.clear();
  FIndexFieldNames = value;
  if (!IsCursorOpen()) return;
  if (Active()) CheckBrowseMode();
  try {
    ApplyIndexFieldNames(value);
  } catch (...) {
    FIndexName = oldName;
    FIndexFieldNames = oldFields;
    throw;
  }
  ResyncOnActiveRecord();
}

void TDozTable::GetIndexNames(rtl::TStringList& list) {
  // Clearing the flag forces UpdateIndexDefs to read again instead of trusting the list it has. A
  // closed table is opened for this and closed afterwards.
  FIndexDefs.SetUpdated(false);
  UpdateIndexDefs();
  FIndexDefs.SetUpdated(true);
  list.Clear();
  for (int i = 0; i < FIndexDefs.Count(); ++i) list.Add(FIndexDefs.Items(i)->Name());
}

// ======== definitions read from the table ========

void TDozTable::ReadDefinitions() {
  ReadIndexDefs();
  FIndexDefs.SetUpdated(true);
  if (ReadFulltextIndexDefs(FFulltextIndexDefs)) FFulltextIndexDefs.SetUpdated(true);
  ReadConstraints();
  ReadForeignKeyDefs(ForeignKeyDefs());
  ForeignKeyDefs().SetUpdated(true);
}

void TDozTable::UpdateIndexDefs() {
  // The flag is set by ReadDefinitions, so an opened table normally returns here without asking
  // the engine.
  if (FIndexDefs.Updated()) return;
  if (IsCursorOpen()) {
    ReadIndexDefs();
  } else {
    WithOpenDataSet([] {});  // opening reads every definition
  }
}

// Rebuilds the index definitions from the engine's comma-separated name list and one description
// per index. A description in parentheses is an expression, anything else a field list in which
// "-" marks a descending field.
void TDozTable::ReadIndexDefs() {
  TUpdateBracket bracket(&FIndexDefs);
  FIndexDefs.Clear();
  // The buffer has one character more than the length passed on and starts zeroed, so the text is
  // terminated even when the engine fills it.
  std::vector<char16_t> names(1024, 0);
  doz::DozRltnGetIndexNames(FRltnHdl, names.data(), 1023);
  for (const String& name : Tokens(String(names.data()), u',', u'\0')) {
    std::vector<char16_t> desc(1024, 0);
    const int16_t kind = doz::DozRltnGetIndexDesc(FRltnHdl, name.c_str(), desc.data(), 1023, true, true);
    TIndexDef* def = FIndexDefs.AddIndexDef();
    def->SetName(name);
    const String text(desc.data());
    // An index whose description cannot be read stays in the list under its name, with the notice
    // in place of an expression, so that it can still be found and deleted.
    if (kind < 0) {
      def->SetExpression(u"CORRUPT: DELETE AND RECREATE");
      def->SetOptions({});
      continue;
    }
    TIndexOptions options;
    if (text.empty()) {
    } else if (text[0] == u'(') {
      // Removes the outer parentheses: "(A+B)" gives "A+B". A lone "(" gives an empty expression.
      def->SetExpression(text.size() >= 2 ? text.substr(1, text.size() - 2) : String());
      options.Include(ixExpression);
    } else {
      String fields, descending;
      for (String element : Tokens(text, u',', u'{')) {
        // "Name,-City" becomes Fields "Name;City" and DescFields "City": a descending field
        // appears in both lists, without its sign.
        if (!element.empty() && element[0] == u'-') {
          element.erase(0, 1);
          descending += (descending.empty() ? u"" : u";") + element;
        }
        fields += (fields.empty() ? u"" : u";") + element;
      }
      def->SetFields(fields);
      def->SetDescFields(descending);
    }
    // A primary index (kind 2) also counts as unique; kind 1 is unique only.
    if (kind == 2) options.Include(ixPrimary).Include(ixUnique);
    if (kind == 1) options.Include(ixUnique);
    def->SetOptions(options);
  }
}

void TDozTable::ReadConstraints() {
  Constraints().Clear();
  const int16_t count = doz::DozRltnGetCheckCount(FRltnHdl);
  // Check constraints are numbered from 0, unlike integrity rules and full-text indexes, which
  // start at 1 below. One that cannot be read is skipped.
  for (int16_t i = 0; i < count; ++i) {
    doz::TDozCheckSpec spec{};
    if (doz::DozRltnGetCheckSpec(FRltnHdl, i, spec) < 0) continue;
    TCheckConstraint* item = Constraints().Add();
    item->SetDisplayName(String(spec.Name));
    item->ImportedConstraint = String(spec.SearchCondition);
  }
}

void TDozTable::ReadForeignKeyDefs(TDozForeignKeyDefs& defs) {
  if (!IsCursorOpen()) {
    // Opening runs ReadDefinitions, which calls this method again with the cursor open and fills
    // the table's own collection.
    WithOpenDataSet([] {});
    return;
  }
  TUpdateBracket bracket(&defs);
  defs.Clear();
  const int16_t count = doz::DozRltnGetIntegrityRuleCount(FRltnHdl);
  for (int16_t i = 1; i <= count; ++i) {
    doz::TDozIntegrityRuleSpec spec{};
    if (doz::DozRltnGetIntegrityRuleSpec(FRltnHdl, i, spec) < 0) continue;
    // The engine separates index fields by commas, the definitions by semicolons.
    auto semicolons = [](String text) {
      std::replace(text.begin(), text.end(), u',', u';');
      return text;
    };
    TDozForeignKeyDef* def =
        defs.Add(String(spec.MasterTable), semicolons(spec.MasterIndexSpec), semicolons(spec.IndexSpec),
                 static_cast<TDozForeignKeyAction>(spec.UpdateAction), static_cast<TDozForeignKeyAction>(spec.DeleteAction));
    def->SetName(String(spec.Name));
  }
}

bool TDozTable::ReadFulltextIndexDefs(TDozFulltextIndexDefs& defs) {
  if (!IsCursorOpen()) {
    WithOpenDataSet([] {});
    return true;
  }
  TUpdateBracket bracket(&defs);
  defs.Clear();
  // Tables below level 4 give only the names of their full-text indexes, so each definition
  // carries a fixed notice instead of its fields.
  if (FTableLevel < 4) {
    std::vector<char16_t> names(1001, 0);
    doz::DozRltnFullTextIndexGetIndexNames(FRltnHdl, names.data(), 1000);
    // The names lie one after another, each ended by a zero, and an empty name ends the list. Each
    // step skips one name and its terminator.
    for (const char16_t* p = names.data(); *p != 0; p += std::char_traits<char16_t>::length(p) + 1) {
      TDozFulltextIndexDef* def = defs.Add(u"DEPRECATED NON-MAINTAINED v1 FULL-TEXT INDEX", u"", {}, 0);
      def->SetName(String(p));
    }
    return true;
  }
  const int16_t count = doz::DozRltnGetFullTextIndexCount(FRltnHdl);
  for (int16_t i = 1; i <= count; ++i) {
    // Each index gets a new, zeroed structure, so a failed read cannot show the name or fields of
    // the index before it.
    auto spec = std::make_unique<doz::TDozFullTextIndexSpec>();
    const int16_t result = doz::DozRltnGetFulltextIndexSpec(FRltnHdl, i, *spec);
    TDozFulltextIndexDef* def = defs.Add();
    def->SetName(String(spec->Name));
    // As with ordinary indexes, an unreadable one stays listed with a notice instead of its
    // fields.
    if (result < 0) {
      def->Fields = u"CORRUPT: DELETE AND RECREATE";
      continue;
    }
    String fields(spec->Fields);
    std::replace(fields.begin(), fields.end(), u',', u';');
    def->Fields = fields;
    def->Separators = String(spec->Separators);
    def->Dictionary = String(spec->Dictionary);
  }
  return true;
}

// ======== key search and ranges ========

const std::vector<String>& TDozTable::IndexFieldNameList() {
  if (FIndexName.empty() && FIndexFieldNames.empty()) DatabaseError(SDozNoActiveIndex, this);
  if (!FIndexName.empty()) {
    // The cached names hold as long as both the index name and the change count of the definitions
    // are the same.
    if (FKeyFieldsDefsCount == FIndexDefs.ChangeCount() && FKeyFieldsIndex == FIndexName) return FKeyFieldNames;
    // The cache is made invalid before the new lookup, so an error on the way cannot leave old
    // names marked as current.
    FKeyFieldsDefsCount = kNoKeyFieldsIndex;
    String name = NormalizeIndexName(FIndexName);
    auto* def = static_cast<TIndexDef*>(FIndexDefs.TDefCollection::Find(name));
    const bool byName = def != nullptr;
    // The name may not be the one the definitions use. The engine then translates it, and the
    // lookup is repeated with its answer.
    if (def == nullptr) {
      char16_t real[45] = {};
      doz::DozRltnGetRealIndexName(FRltnHdl, name.c_str(), real, 44);
      def = static_cast<TIndexDef*>(FIndexDefs.TDefCollection::Find(NormalizeIndexName(String(real))));
    }
    const std::vector<String>& names = IndexFieldNamesOf(def ? def->Fields() : String(), u';', u'"');
    // Only a name found directly is remembered. One that needed the engine's translation is looked
    // up again at each call. Without any definition the list is empty, and IndexField raises at
    // the first value.
    if (byName) {
      FKeyFieldsIndex = FIndexName;
      FKeyFieldsDefsCount = FIndexDefs.ChangeCount();
    }
    return names;
  }
  // For an order by field list there is no index name to look up. The engine is asked which access
  // path it uses, and the field names are taken from that path's description.
  FKeyFieldsDefsCount = kNoKeyFieldsIndex;
  char16_t access[45] = {};
  doz::DozTableGetAccess(FTableHdl, access, 44);
  char16_t desc[41] = {};
  doz::DozRltnGetIndexDesc(FRltnHdl, access, desc, 40, false, false);
  String text(desc);
  // The "$" marks before field names become blanks, which the split then trims off: "$Name,$City"
  // gives Name and City.
  std::replace(text.begin(), text.end(), u'$', u' ');
  return IndexFieldNamesOf(text, u',', u'{');
}

const std::vector<String>& TDozTable::IndexFieldNamesOf(const String& text, char16_t separator,
                                                        char16_t quote) {
  // Split again only when the list's text or its separator changed.
  if (text != FKeyFieldsText || separator != FKeyFieldsSeparator) {
    // The quote character need not be compared: the callers use ";" only with one quote and ","
    // only with the other, so the separator tells them apart.
    FKeyFieldNames = Tokens(text, separator, quote);
    FKeyFieldsText = text;
    FKeyFieldsSeparator = separator;
  }
  // This refers to the member list, so a later call for another index changes what an earlier
  // caller still holds.
  return FKeyFieldNames;
}

TField* TDozTable::IndexField(const std::vector<String>& names, int position) {
  // More key values than the index has fields end here, with the number of fields in the message.
  if (position >= static_cast<int>(names.size()))
    DatabaseErrorFmt(SDozIndexFieldCount, {static_cast<int>(names.size())}, this);
  return FieldByName(names[static_cast<size_t>(position)]);
}

// Writes key values through the ordinary field objects: in state dsSetKey an assignment goes to
// the key buffer chosen by FCurrentKeyIndex instead of the record. Values fill the index fields
// from the first on, and fields without a value keep what the buffer held.
void TDozTable::SetKeyFields(TKeyIndex keyIndex, const TConstList& values) {
  AllocateKeyBuffers();
  const std::vector<String>& names = IndexFieldNameList();
  const TKeyIndex savedIndex = FCurrentKeyIndex;
  const TDataSetState saved = SetTempState(dsSetKey);
  FCurrentKeyIndex = keyIndex;
  try {
    for (size_t i = 0; i < values.size(); ++i) IndexField(names, static_cast<int>(i))->AssignValue(values[i]);
  } catch (...) {
    // The state and the buffer choice must both come back, otherwise later field access would
    // still work on the key buffer.
    RestoreState(saved);
    FCurrentKeyIndex = savedIndex;
    throw;
  }
  RestoreState(saved);
  FCurrentKeyIndex = savedIndex;
}

// Searches with the kiLookup buffer. Callers treat a negative result as an error, 0 as no row
// found and anything above as a hit with the cursor on it.
int32_t TDozTable::LocateKey(int32_t fieldCount, bool exact) {
  AllocateKeyBuffers();
  bool flag = exact;
  return doz::DozTableLocateRec2(FTableHdl, FIndexName.c_str(), FKeyBuffers[kiLookup].data(), fieldCount, flag);
}

bool TDozTable::FindKey(const TConstList& keyValues) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // An order by field list is not enough here: the search is done by the name of an index.
  if (FIndexName.empty()) DatabaseError(SDozGotoKeyNeedsIndex, this);
  SetKeyFields(kiLookup, keyValues);
  // Fewer values than the index has fields search by the leading ones: one value on an index over
  // Name and City passes 1.
  const int32_t result = LocateKey(static_cast<int32_t>(keyValues.size()), true);
  CheckResult(result, u"Searching record by key");
  if (result == 0) return false;
  FOutOfTableState = ootNone;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

// Like FindKey, but uses the values already in the lookup buffer. How many of them were set is not
// known, hence the full field count.
bool TDozTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (FIndexName.empty()) DatabaseError(SDozGotoKeyNeedsIndex, this);
  const int32_t result = LocateKey(kAllKeyLevels, true);
  CheckResult(result, u"Searching record by key");
  if (result == 0) return false;
  FOutOfTableState = ootNone;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

void TDozTable::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const int32_t result = LocateKey(kAllKeyLevels, false);
  CheckResult(result, u"Searching nearest record");
  // When no row qualifies as nearest, the table goes to its last record, and Last does the
  // scrolling work itself.
  if (result == 0) {
    Last();
    return;
  }
  FOutOfTableState = ootNone;
  // Without rmExact, Resync may settle on a neighbouring record instead of raising when the row
  // itself is gone.
  Resync({rmCenter});
  DoAfterScroll();
}

void TDozTable::FindNearest(const TConstList& keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  // GotoNearest checks the browse mode again and runs the scroll events, so only the key values
  // are prepared here.
  GotoNearest();
}

// Sets the range from the key buffers as they were filled before. The two zeros at the end stand
// where SetRange gives the number of its values, which is not known here.
void TDozTable::ApplyRange() {
  CheckBrowseMode();
  AllocateKeyBuffers();
  // Set before the engine call, so that PostedRowStaysCurrent already reckons with the range when
  // First moves the cursor.
  FRangeSet = true;
  const int16_t result = doz::DozTableSetRange(FTableHdl, FKeyBuffers[kiRangeStart].data(),
                                               FKeyBuffers[kiRangeEnd].data(), FRecordSize, 0, 0);
  CheckResult(result, u"Setting range");
  if (result == 0) First();
}

void TDozTable::SetRange(const TConstList& startValues, const TConstList& endValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  FRangeSet = true;
  // The counts tell the engine how many leading index fields take part: SetRange({10}, {20})
  // passes 1 and 1, and whatever the buffers hold for further fields is outside the comparison.
  const int16_t result = doz::DozTableSetRange(
      FTableHdl, FKeyBuffers[kiRangeStart].data(), FKeyBuffers[kiRangeEnd].data(), FRecordSize,
      static_cast<int16_t>(startValues.size()), static_cast<int16_t>(endValues.size()));
  CheckResult(result, u"Setting range");
  if (result == 0) First();
}

void TDozTable::CancelRange() {
  CheckBrowseMode();
  // Puts the engine cursor on the active record while the range still holds, so that the Resync
  // below shows the same record among its new neighbours.
  UpdateCursorPos();
  doz::DozTableClearRange(FTableHdl);
  FRangeSet = false;
  Resync({});
}

// Moves this table to the record the other one stands on, by record number. Both must be in browse
// mode.
void TDozTable::GotoCurrent(TDozTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  // A record number has meaning only within one table, so the database and the table name must
  // agree, ignoring case.
  if (!rtl::AnsiSameText(DatabaseName(), table.DatabaseName()) || !rtl::AnsiSameText(ShortName(), table.ShortName()))
    DatabaseError(SDozTablesIncompatible, this);
  // The other table's engine cursor may stand away from its active record, and the number is read
  // from the cursor.
  table.UpdateCursorPos();
  const int32_t recNo = doz::DozTableGetRecNo(table.Handle());
  // Refreshed before the move, so that the number is looked for in the table's present contents.
  doz::DozTableRefresh(FTableHdl, true);
  const int32_t reached = doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(recNo));
  if (reached < 0) RaiseDozErrorFmt(SessionHandle(), u"Setting to record number %d", {recNo}, static_cast<int16_t>(reached));
  // The engine may stop at another row than the one asked for: a request for 7 that reaches 8 is
  // reported as not found.
  if (reached != recNo) DatabaseErrorFmt(SDozRecordNotFound, {recNo}, this);
  FOutOfTableState = ootNone;
  DoBeforeScroll();
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

}  // namespace components
