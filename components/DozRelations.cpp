/*
 * Keeps a relation field's links by position and converts between them and the field's
 * "/"-separated text. SetLink fills the places and Text joins the live ones. The way back runs
 * from SplitRelationText to ResolveRelationText, which puts each item to the caller's callback and
 * returns a full list or raises.
 */
#include "components/DozRelations.h"

#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/StringList.h"

namespace components {

void TRelations::Clear() {
  // The list keeps its size, so Count is unchanged and Items gives nullptr until SetLink fills a
  // place again.
  for (auto& entry : FRelationList) entry.reset();
}

void TRelations::RemoveAllLinks() {
  // OldRecordId stays, so the stored row to be removed can still be identified.
  for (auto& entry : FRelationList)
    if (entry) entry->NewRecordId = 0;
}

void TRelations::SetLink(int index, int32_t recordId, const String& indication) {
  if (index < 0) return;
  // With two places, SetLink(4, ...) grows the list to five and leaves places 2 and 3 empty.
  if (static_cast<size_t>(index) >= FRelationList.size()) FRelationList.resize(static_cast<size_t>(index) + 1);
  auto& entry = FRelationList[static_cast<size_t>(index)];
  if (!entry) entry = std::make_unique<TRelation>();
  // An existing entry keeps its OldRecordId; the difference between the two ids is what marks a
  // link as changed.
  entry->NewRecordId = recordId;
  entry->Indication = indication;
}

String TRelations::Text() const {
  String text;
  bool first = true;
  for (const auto& entry : FRelationList) {
    if (!entry || entry->NewRecordId <= 0 || entry->Indication.empty()) continue;
    if (!first) text += u'/';
    text += entry->Indication;
    first = false;
  }
  return text;
}

std::vector<String> SplitRelationText(const String& text) {
  rtl::TStringList list;
  doz::SplitQuotedString(text, u'/', u'\0', list);
  std::vector<String> items;
  items.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

void RaiseInvalidLinkEntry(const String& text, const String& fieldName) {
  throw rtl::EConvertError(rtl::Format(SDozInvalidLinkEntry, {text, fieldName}));
}

std::vector<TResolvedLink> ResolveRelationText(const String& text, const String& fieldName,
                                               const std::function<bool(const String&, TResolvedLink&)>& resolve) {
  std::vector<TResolvedLink> links;
  for (const String& item : SplitRelationText(text)) {
    TResolvedLink link;
    if (!resolve(item, link)) RaiseInvalidLinkEntry(item, fieldName);
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace components
