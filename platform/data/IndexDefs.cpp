/*
 * Keeps the index definitions and check constraints of a dataset and finds the index that serves a
 * given list of fields. Field lists stay stored as the text they were given; SplitFieldNames takes
 * them apart at each lookup, so lookups compare trimmed, unquoted names and not raw text. Changes
 * to an index definition are reported through Changed.
 */
#include "platform/data/IndexDefs.h"

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"

namespace data {

std::vector<String> SplitFieldNames(const String& fields) {
  std::vector<String> names;
  size_t pos = 0;
  while (pos <= fields.size()) {
    String item;
    bool quoted = false;
    // A semicolon inside double quotes belongs to the name, and the quotes themselves are dropped:
    // "A;B"; C;; gives the two names A;B and C. A quote left open makes the rest of the text one
    // name.
    while (pos < fields.size() && (quoted || fields[pos] != u';')) {
      if (fields[pos] == u'"')
        quoted = !quoted;
      else
        item += fields[pos];
      ++pos;
    }
    // Trimming follows the removal of the quotes, so blanks at the ends of a quoted name go too.
    item = rtl::Trim(item);
    if (!item.empty()) names.push_back(item);
    ++pos;
  }
  return names;
}

namespace {
// Order counts: "a; B" equals "A;B", but "B;A" does not.
bool SameFieldList(const String& a, const String& b) {
  auto x = SplitFieldNames(a), y = SplitFieldNames(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (!rtl::AnsiSameText(x[i], y[i])) return false;
  return true;
}
}  // namespace

void TIndexDef::SetFields(const String& fields) {
  FFields = fields;
  Changed();
}

String TIndexDef::Expression() const { return FOptions.Contains(ixExpression) ? FFields : String(); }

void TIndexDef::SetExpression(const String& expression) {
  FFields = expression;
  FOptions.Include(ixExpression);
  Changed();
}

// Replaces the whole set: without ixExpression in it, text stored by SetExpression counts as field
// names again.
void TIndexDef::SetOptions(TIndexOptions options) {
  FOptions = options;
  Changed();
}

void TIndexDef::SetDescFields(const String& fields) {
  FDescFields = fields;
  Changed();
}

void TIndexDef::SetCaseInsFields(const String& fields) {
  FCaseInsFields = fields;
  Changed();
}

void TIndexDef::SetSource(const String& source) {
  FSource = source;
  Changed();
}

void TIndexDef::Assign(const TIndexDef& source) {
  TUpdateBracket bracket(Collection());
  SetName(source.Name());
  FFields = source.FFields;
  FOptions = source.FOptions;
  FDescFields = source.FDescFields;
  FCaseInsFields = source.FCaseInsFields;
  FSource = source.FSource;
  Changed();
}

TIndexDef* TIndexDefs::AddIndexDef() {
  return static_cast<TIndexDef*>(InsertItem(std::make_unique<TIndexDef>()));
}

TIndexDef* TIndexDefs::Add(const String& name, const String& fields, TIndexOptions options) {
  // Asks the inherited Find, which answers null for a free name where this class's own Find
  // raises. Checking before the insertion means a refused name adds no item.
  if (TDefCollection::Find(name)) DatabaseErrorFmt(SDuplicateIndexName, {name}, DataSet());
  TUpdateBracket bracket(this);
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  return def;
}

TIndexDef* TIndexDefs::Find(const String& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (!def) DatabaseErrorFmt(SIndexNotFound, {name}, DataSet());
  return def;
}

TIndexDef* TIndexDefs::FindIndexForFields(const String& fields) const {
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->Options().Contains(ixExpression) && SameFieldList(Items(i)->Fields(), fields))
      return Items(i);
  return nullptr;
}

TIndexDef* TIndexDefs::GetIndexForFields(const String& fields, bool caseInsensitive) const {
  auto wanted = SplitFieldNames(fields);
  // With no names the comparison below would accept the first suitable index.
  if (wanted.empty()) return nullptr;
  TIndexDef* found = nullptr;
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if (def->Options().Contains(ixExpression)) continue;
    // Strict both ways: a case-sensitive request does not get a case-insensitive index either.
    if (caseInsensitive != def->Options().Contains(ixCaseInsensitive)) continue;
    auto have = SplitFieldNames(def->Fields());
    // The wanted names must lead the index in the same order: "A;B" is served by "A;B;C", but not
    // by "A" or "B;A;C".
    if (have.size() < wanted.size()) continue;
    bool match = true;
    for (size_t k = 0; k < wanted.size() && match; ++k) match = rtl::AnsiSameText(have[k], wanted[k]);
    if (!match) continue;
    // A primary index wins at once; another match is only remembered, since a primary one may
    // still follow.
    if (def->Options().Contains(ixPrimary)) return def;
    if (!found) found = def;
  }
  return found;
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  TUpdateBracket bracket(this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) AddIndexDef()->Assign(*source.Items(i));
}

void TIndexDefs::Update() {
  if (Updated() || !DataSet()) return;
  DataSet()->UpdateIndexDefs();
  // Reached only when UpdateIndexDefs returns, so an exception from it skips the marking.
  SetUpdated(true);
}

void TCheckConstraint::Assign(const TCheckConstraint& source) {
  CustomConstraint = source.CustomConstraint;
  ErrorMessage = source.ErrorMessage;
  ImportedConstraint = source.ImportedConstraint;
  FromDictionary = source.FromDictionary;
  FDisplayName = source.FDisplayName;
  // The public members are plain data that notify nobody when written, so the copy reports itself
  // once here.
  Changed();
}

TCheckConstraint* TCheckConstraints::Add() {
  return static_cast<TCheckConstraint*>(InsertItem(std::make_unique<TCheckConstraint>()));
}

void TCheckConstraints::Assign(const TCheckConstraints& source) {
  TUpdateBracket bracket(this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
}

}  // namespace data
