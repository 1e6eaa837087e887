// The splitting and resolving of the texts a user types into a relation field ("A/B/C"): every
// item is resolved or refused, in order, and nothing after a refused item is resolved; items hold
// no "/" and no blanks at either end; the links' text joins the indications of the kept entries.
// Input: a line of item names the resolver refuses ("|"-separated); then the relation text.
#include <set>
#include <vector>

#include "components/DozRelations.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Exceptions.h"

using namespace components;

DOZ_FUZZ_TARGET(relation_link_texts) {
  dozfuzz::TFuzzInput In(Data, Size);
  std::set<rtl::String> refused;
  for (const rtl::String& name : SplitRelationText(In.TextLine())) refused.insert(name);
  const rtl::String text = In.RestText();

  const std::vector<rtl::String> items = SplitRelationText(text);
  size_t slashes = 0;
  for (char16_t c : text) slashes += c == u'/' ? 1 : 0;
  dozfuzz::Require(items.size() <= slashes + 1, "no more items than the slashes allow");
  for (const rtl::String& item : items) {
    dozfuzz::Require(item.find(u'/') == rtl::String::npos, "an item holds no separator");
    dozfuzz::Require(item.empty() || (item.front() != u' ' && item.back() != u' '), "an item is trimmed");
  }

  std::vector<rtl::String> asked;
  const auto resolve = [&](const rtl::String& item, TResolvedLink& link) {
    asked.push_back(item);
    link.RecordId = static_cast<int32_t>(asked.size());
    link.Indication = item;
    return refused.count(item) == 0 && !item.empty();
  };
  size_t firstRefused = items.size();
  for (size_t i = 0; i < items.size() && firstRefused == items.size(); ++i)
    if (refused.count(items[i]) != 0 || items[i].empty()) firstRefused = i;
  try {
    const std::vector<TResolvedLink> links = ResolveRelationText(text, u"F", resolve);
    dozfuzz::Require(firstRefused == items.size(), "a text with a refused item raises");
    dozfuzz::Require(links.size() == items.size(), "every item gives one link");
    TRelations relations;
    for (size_t i = 0; i < links.size(); ++i)
      relations.SetLink(static_cast<int>(i), links[i].RecordId, links[i].Indication);
    rtl::String joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i > 0 ? u"/" : u"") + items[i];
    dozfuzz::Require(relations.Text() == joined, "the links' text joins the items");
    relations.RemoveAllLinks();
    dozfuzz::Require(relations.Text().empty(), "removed links show nothing");
  } catch (const rtl::EConvertError&) {
    dozfuzz::Require(firstRefused < items.size(), "only a refused item raises");
    dozfuzz::Require(asked.size() == firstRefused + 1, "nothing after the refused item is resolved");
  }
}
