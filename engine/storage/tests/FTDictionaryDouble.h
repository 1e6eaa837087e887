// FTDictionaryDouble: the dictionary of a full-text index kept in memory, for the tests and the
// fuzz target of full-text indexes: records in append order (record reference = record id =
// position + 1) and the keyword index as a view sorted under the built-in collation.
#pragma once
#include <algorithm>
#include <vector>

#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozFTIndex.h"

namespace doz::fttest {

// The dictionary table: records in append order, the keyword index as a sorted view.
class MemoryDictionary : public IDozFtDictionary {
 public:
  struct State {
    std::vector<TDozFtDictEntry> Records;  // record reference = position + 1
    bool Lockable = true;
    int32_t Locks = 0;
    int32_t MaxLength = 40;
  };
  explicit MemoryDictionary(State& S) : FState(S) {}

  bool HasKeywordIndex() override { return true; }
  bool IsWide() override { return true; }
  uint32_t LocaleId() override { return 512; }
  TStrCmpOptions CompareOptions() override { return {}; }
  int32_t MaxLength() override { return FState.MaxLength; }
  bool BeginWrite() override {
    if (!FState.Lockable) return false;
    ++FState.Locks;
    return true;
  }
  void EndWrite() override { --FState.Locks; }
  bool Seek(const String& Key, int32_t RecordRef, TDozFtDictEntry& Entry) override {
    FOrder = Sorted();
    for (FAt = 0; FAt < FOrder.size(); ++FAt) {
      const auto& e = FOrder[FAt];
      const int c = Compare(e.Word, Key);
      if (c > 0 || (c == 0 && e.RecordRef >= RecordRef)) break;
    }
    return Deliver(Entry);
  }
  bool Next(TDozFtDictEntry& Entry) override {
    ++FAt;
    return Deliver(Entry);
  }
  int32_t Append(const String& Word) override {
    const auto ref = static_cast<int32_t>(FState.Records.size()) + 1;
    FState.Records.push_back({Word.substr(0, static_cast<size_t>(FState.MaxLength)), ref, ref});
    return ref;
  }
  void Clear() override { FState.Records.clear(); }

 private:
  static int Compare(const String& a, const String& b) {
    return CollateCompareW(a.data(), b.data(), static_cast<int32_t>(a.size()), {}, 512,
                           static_cast<int32_t>(b.size()));
  }
  std::vector<TDozFtDictEntry> Sorted() const {
    auto v = FState.Records;
    std::stable_sort(v.begin(), v.end(), [](const TDozFtDictEntry& a, const TDozFtDictEntry& b) {
      const int c = Compare(a.Word, b.Word);
      return c != 0 ? c < 0 : a.RecordRef < b.RecordRef;
    });
    return v;
  }
  bool Deliver(TDozFtDictEntry& Entry) {
    if (FAt >= FOrder.size()) return false;
    Entry = FOrder[FAt];
    return true;
  }

  State& FState;
  std::vector<TDozFtDictEntry> FOrder;
  size_t FAt = 0;
};

// The indexed texts of a record whose title is column 2 and notes column 3.
constexpr int16_t kTitle = 2;
constexpr int16_t kNotes = 3;
inline TDozBlobDataList Texts(const String& title, const String& notes) {
  TDozBlobDataList list(2);
  list[0].FieldNo = kTitle;
  list[0].WideData = title;
  list[1].FieldNo = kNotes;
  list[1].WideData = notes;
  return list;
}

}  // namespace doz::fttest
