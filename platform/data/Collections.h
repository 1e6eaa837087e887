// Collections: owned collections of items (TCollection, TCollectionItem), the base of field and
// index definitions, check constraints and parameters. Each item gets an ID unique in its
// collection for the collection's whole life (never reused), so that a shadow kept elsewhere can
// find its item again or learn that it is gone. Changes are reported once per update bracket.
// TDefCollection adds the dataset a definition collection belongs to, names and the Updated flag.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/runtime/StringList.h"

namespace data {

class TCollection;
class TDataSet;

class TCollectionItem {
 public:
  TCollectionItem() = default;
  virtual ~TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  // Unique in the collection, assigned when the item is added; -1 before.
  int ID() const { return FID; }
  // Position in the collection; setting it moves the item.
  int Index() const;
  void SetIndex(int index);
  virtual String DisplayName() const { return String(); }

 protected:
  // Reports a change of this item to the collection (all items: the whole collection).
  void Changed(bool allItems = false);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = -1;
};

enum TCollectionNotification { cnAdded, cnDeleting };

class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (<index>)" outside 0..Count-1.
  TCollectionItem* ItemAt(int index) const;
  TCollectionItem* FindItemID(int id) const;
  void Delete(int index);
  void Clear();
  void Move(int curIndex, int newIndex);
  int IndexOfItem(const TCollectionItem* item) const;

  // Update brackets: inside them changes are collected and reported once by the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }
  // Counts every change of the collection and of its items, reported or not (inside update
  // brackets too): what is worked out from the items holds while the count stays the same.
  uint64_t ChangeCount() const { return FChangeCount; }

 protected:
  // Takes ownership, gives the item the next ID and appends it (or inserts at `index`).
  TCollectionItem* InsertItem(std::unique_ptr<TCollectionItem> item, int index = -1);
  // A change of `item` (nullptr: of the collection), reported outside update brackets.
  virtual void ItemChanged(TCollectionItem* item);
  // An item was added or is about to be deleted.
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  // Reports a change of the whole collection (deferred inside a bracket).
  void Changed();

 private:
  friend class TCollectionItem;
  void ReportChange(TCollectionItem* item);
  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
  uint64_t FChangeCount = 0;
  bool FChangedInBracket = false;
};

// Holds an update bracket of a collection (none for nullptr) while it lives. While an exception
// unwinds, a second one from the change report is dropped so that the first reaches the caller.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(TCollection* collection);
  ~TUpdateBracket() noexcept(false);
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  TCollection* FCollection;
  int FExceptions;
};

// An item with a name unique (ignoring case) in a TDefCollection.
class TNamedItem : public TCollectionItem {
 public:
  const String& Name() const { return FName; }
  // Raises EDatabaseError "Duplicate name '<name>' in <what>" for a name another item has.
  void SetName(const String& name);
  String DisplayName() const override { return FName; }

 private:
  String FName;
};

// A collection of definitions of a dataset.
class TDefCollection : public TCollection {
 public:
  explicit TDefCollection(TDataSet* dataSet) : FDataSet(dataSet) {}
  TDataSet* DataSet() const { return FDataSet; }

  // The collection reflects the dataset's current definitions.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }

  // Items by name, ignoring case; nullptr / -1 when absent.
  TNamedItem* Find(const String& name) const;
  int IndexOf(const String& name) const;
  void GetItemNames(rtl::TStringList& list) const;

  // Called after each reported change.
  std::function<void(TDefCollection* sender)> OnUpdate;

  // Word for messages ("mezőleírások", "indexleírások").
  virtual String ItemKind() const { return u"definitions"; }

 protected:
  void ItemChanged(TCollectionItem* item) override;
  // While set (the dataset reading its definitions) changes are not reported.
  bool FInternalUpdate = false;

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
};

}  // namespace data
