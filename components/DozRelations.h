// DozRelations: the links a relation field stands for in one record buffer. The field has no
// stored value: each link is a row {record id, linked record id} of the table's relation table.
// A TRelations keeps the rows as read (OldRecordId) and as the user left them (NewRecordId), so
// that posting the record moves, adds and removes exactly the rows that changed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/RtlString.h"

namespace components {

using rtl::String;

// One link of a relation field.
class TRelation {
 public:
  int32_t OldRecordId = -1;  // the linked record id as stored; -1 for a new entry
  int32_t NewRecordId = 0;   // the id it is to have; 0 = removed
  String Indication;
};

class TRelations {
 public:
  // Frees every entry and leaves its place empty.
  void Clear();
  // Every entry is to be removed (NewRecordId 0).
  void RemoveAllLinks();
  // Extends the list with empty places up to `index`, creates a missing entry (OldRecordId -1)
  // and sets its new id and indication.
  void SetLink(int index, int32_t recordId, const String& indication);
  // The indications of the entries that exist, have a new id above 0 and an indication, joined
  // by "/".
  String Text() const;
  int Count() const { return static_cast<int>(FRelationList.size()); }
  // nullptr for an empty place.
  TRelation* Items(int index) const { return FRelationList.at(static_cast<size_t>(index)).get(); }

 private:
  std::vector<std::unique_ptr<TRelation>> FRelationList;
};

// The items of a relation text: split at "/" without quote character, each item without its
// leading and trailing blanks; an empty item stays (and resolves to nothing).
std::vector<String> SplitRelationText(const String& text);

// One resolved item: the linked record id and its indication.
struct TResolvedLink {
  int32_t RecordId = 0;
  String Indication;
};
// The conversion error of a link text that names no linked record (part of the interface).
inline constexpr char16_t SDozInvalidLinkEntry[] = u"\"%s\" is no valid entry for field \"%s\"";
[[noreturn]] void RaiseInvalidLinkEntry(const String& text, const String& fieldName);

// Resolves every item of a relation text through `resolve` (false: the item is refused). The
// first refused item raises SDozInvalidLinkEntry with `fieldName`, so a caller changes its
// links only when every item was resolved.
std::vector<TResolvedLink> ResolveRelationText(const String& text, const String& fieldName,
                                               const std::function<bool(const String&, TResolvedLink&)>& resolve);

}  // namespace components
