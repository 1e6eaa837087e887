/*
 * Keeps owned items in order and reports their changes, at once or once per update bracket.
 * Changes go through ReportChange, which counts them and either calls the virtual ItemChanged or,
 * inside a bracket, sets a flag that the last EndUpdate turns into one report for the whole
 * collection. Clear does this bookkeeping itself. Definition collections pass the report on to
 * their dataset and then to OnUpdate. Notify is separate: it announces added and deleted items
 * immediately, even inside a bracket.
 */
#include "platform/data/Collections.h"

#include <algorithm>
#include <exception>

#include "platform/data/DatabaseError.h"
#include "platform/data/DataSet.h"

namespace data {

int TCollectionItem::Index() const { return FCollection ? FCollection->IndexOfItem(this) : -1; }

void TCollectionItem::SetIndex(int index) {
  // Index is -1 for an item without a collection, so the test below also keeps FCollection from
  // being used while null.
  int cur = Index();
  if (cur >= 0 && cur != index) FCollection->Move(cur, index);
}

void TCollectionItem::Changed(bool allItems) {
  if (FCollection) FCollection->ReportChange(allItems ? nullptr : this);
}

// Frees the items without Notify or a change report.
TCollection::~TCollection() { FItems.clear(); }

TCollectionItem* TCollection::ItemAt(int index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {index}));
  return FItems[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : FItems)
    if (item->FID == id) return item.get();
  return nullptr;
}

int TCollection::IndexOfItem(const TCollectionItem* item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == item) return static_cast<int>(i);
  return -1;
}

// An index outside 0..Count, such as the default -1, appends. The ID and the collection are set
// before Notify, so an override sees a complete item.
TCollectionItem* TCollection::InsertItem(std::unique_ptr<TCollectionItem> item, int index) {
  item->FCollection = this;
  item->FID = FNextID++;
  TCollectionItem* raw = item.get();
  if (index < 0 || index > Count())
    FItems.push_back(std::move(item));
  else
    FItems.insert(FItems.begin() + index, std::move(item));
  Notify(raw, cnAdded);
  Changed();
  return raw;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = ItemAt(index);
  Notify(item, cnDeleting);
  // The position is looked up again because a Notify override may have moved the item.
  FItems.erase(FItems.begin() + IndexOfItem(item));
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  while (!FItems.empty()) {
    Notify(FItems.back().get(), cnDeleting);
    FItems.pop_back();
  }
  // The loop bypasses Changed, so the change is recorded by hand: one count and one report,
  // however many items went.
  ++FChangeCount;
  FChangedInBracket = true;
  EndUpdate();
}

void TCollection::Move(int curIndex, int newIndex) {
  // Called only for its range check, which also ensures that Count is at least 1 and the clamp
  // bounds are valid.
  ItemAt(curIndex);
  newIndex = std::clamp(newIndex, 0, Count() - 1);
  if (curIndex == newIndex) return;
  auto item = std::move(FItems[static_cast<size_t>(curIndex)]);
  FItems.erase(FItems.begin() + curIndex);
  // The new index is the final position, counted after the removal: moving 0 to 2 in A, B, C gives
  // B, C, A.
  FItems.insert(FItems.begin() + newIndex, std::move(item));
  Changed();
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FChangedInBracket) {
    // Reset before the report, so that a bracket opened by an ItemChanged override starts with a
    // clear flag.
    FChangedInBracket = false;
    ItemChanged(nullptr);
  }
}

void TCollection::Changed() { ReportChange(nullptr); }

void TCollection::ReportChange(TCollectionItem* item) {
  ++FChangeCount;
  if (FUpdateCount > 0) {
    FChangedInBracket = true;
    return;
  }
  ItemChanged(item);
}

void TCollection::ItemChanged(TCollectionItem*) {}
void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

TUpdateBracket::TUpdateBracket(TCollection* collection)
    : FCollection(collection), FExceptions(std::uncaught_exceptions()) {
  if (FCollection) FCollection->BeginUpdate();
}

// Destructors are noexcept by default, and an exception from the change report would then end the
// program. Comparing exception counts, rather than testing for zero, lets a bracket opened during
// unwinding still recognise its own normal exit.
TUpdateBracket::~TUpdateBracket() noexcept(false) {
  if (!FCollection) return;
  if (std::uncaught_exceptions() == FExceptions) {
    FCollection->EndUpdate();
    return;
  }
  try {
    FCollection->EndUpdate();
  } catch (...) {  // the exception already unwinding is the one to report
  }
}

void TNamedItem::SetName(const String& name) {
  if (name == FName) return;
  if (auto* defs = dynamic_cast<TDefCollection*>(Collection())) {
    // Finding the item itself is allowed, so a name can change in case only; empty names may
    // repeat.
    TNamedItem* same = defs->Find(name);
    if (!name.empty() && same && same != this)
      DatabaseErrorFmt(SDuplicateName, {name, defs->ItemKind()});
  }
  FName = name;
  Changed();
}

TNamedItem* TDefCollection::Find(const String& name) const {
  int i = IndexOf(name);
  // The cast relies on the collection holding only TNamedItem objects.
  return i < 0 ? nullptr : static_cast<TNamedItem*>(ItemAt(i));
}

int TDefCollection::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::AnsiSameText(static_cast<TNamedItem*>(ItemAt(i))->Name(), name)) return i;
  return -1;
}

void TDefCollection::GetItemNames(rtl::TStringList& list) const {
  list.Clear();
  for (int i = 0; i < Count(); ++i) list.Add(static_cast<TNamedItem*>(ItemAt(i))->Name());
}

void TDefCollection::ItemChanged(TCollectionItem*) {
  // Reports arriving here while the flag is set are dropped, not deferred, though ChangeCount has
  // already risen.
  if (FInternalUpdate) return;
  if (FDataSet) FDataSet->DefChanged(this);
  if (OnUpdate) OnUpdate(this);
}

}  // namespace data
