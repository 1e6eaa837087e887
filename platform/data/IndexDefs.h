// IndexDefs: index definitions (TIndexDefs of TIndexDef) and check constraints
// (TCheckConstraints of TCheckConstraint) of a dataset. Index items carry the collection's
// unique IDs like field definitions.
#pragma once
#include "platform/data/Collections.h"

namespace data {

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression,
                    ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef : public TNamedItem {
 public:
  // Field names separated by ";" (for an expression index: the expression).
  const String& Fields() const { return FFields; }
  void SetFields(const String& fields);
  // The expression of an ixExpression index; empty otherwise.
  String Expression() const;
  void SetExpression(const String& expression);  // also sets ixExpression
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions options);
  // Fields sorted descending / compared ignoring case, ";"-separated.
  const String& DescFields() const { return FDescFields; }
  void SetDescFields(const String& fields);
  const String& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const String& fields);
  const String& Source() const { return FSource; }
  void SetSource(const String& source);
  void Assign(const TIndexDef& source);

 private:
  String FFields;
  TIndexOptions FOptions;
  String FDescFields;
  String FCaseInsFields;
  String FSource;
};

class TIndexDefs : public TDefCollection {
 public:
  using TDefCollection::TDefCollection;

  TIndexDef* AddIndexDef();
  TIndexDef* Add(const String& name, const String& fields, TIndexOptions options);
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(ItemAt(index)); }
  // The index of that name; raises EDatabaseError "Index '<name>' not found" when absent.
  TIndexDef* Find(const String& name) const;
  // The first index whose fields are exactly `fields` (ignoring case), or nullptr.
  TIndexDef* FindIndexForFields(const String& fields) const;
  // The first index whose leading fields are `fields` (and which ignores case when asked),
  // preferring the primary index; nullptr when none.
  TIndexDef* GetIndexForFields(const String& fields, bool caseInsensitive) const;
  void Assign(const TIndexDefs& source);
  // Brings the definitions up to date from the dataset unless Updated.
  void Update();

  String ItemKind() const override { return u"indexleírások"; }
};

class TCheckConstraint : public TCollectionItem {
 public:
  String CustomConstraint;    // a condition the application adds
  String ErrorMessage;        // shown when the condition fails
  String ImportedConstraint;  // a condition read from the table
  bool FromDictionary = false;
  String DisplayName() const override { return FDisplayName; }
  void SetDisplayName(const String& name) { FDisplayName = name; }
  void Assign(const TCheckConstraint& source);

 private:
  String FDisplayName;
};

class TCheckConstraints : public TCollection {
 public:
  TCheckConstraint* Add();
  TCheckConstraint* Items(int index) const { return static_cast<TCheckConstraint*>(ItemAt(index)); }
  void Assign(const TCheckConstraints& source);
};

// Splits a ";"-separated field list into trimmed names (double quotes may enclose a name).
std::vector<String> SplitFieldNames(const String& fields);

}  // namespace data
