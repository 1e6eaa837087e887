// DozIndexFile: page 0 of an index file, its tree and the index operations with their codes.
#include "engine/storage/DozIndexFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"

namespace doz {

namespace {

// The four-byte signature at 0 and the two-byte level at 4 fill these six bytes of page 0, so the
// tree's header begins behind them. Files of the old layout have neither, and their tree is given
// offset 0.
constexpr int16_t kSignatureOffset = 6;
constexpr int32_t kMaxLevelsOld = 10;
// Offsets inside the index data of levels 4 to 6.
constexpr int32_t kDataCalculated = 5, kDataUnique = 6, kDataLevelCount = 7, kDataLevels = 9;
// Two bytes for the column word, two for the size and one for the kind.
constexpr int32_t kLevelEntrySize = 5;
constexpr uint16_t kDescendingBit = 0x8000;
// Offsets inside the index data of levels 1 to 3.
constexpr int32_t kOldUnique = 50, kOldItemCount = 51, kOldEntrySize = 55;

}  // namespace

TDozIndexFile::TDozIndexFile(TDozServices& Services, int16_t Version,
                             std::unique_ptr<TDozClientStorage> Storage)
    : FServices(Services), FVersion(Version), FStorage(std::move(Storage)) {}

TDozIndexFile::~TDozIndexFile() {
  Close();
}

// The copy works on its own storage, page site and definition, so moving about in one index does
// not disturb the other. The tree is cloned even when Source is closed; storage and tree are
// opened only when Source is open. The page size is taken from Source before the page site is
// made.
std::unique_ptr<TDozIndexFile> TDozIndexFile::CreateCopy(
    TDozIndexFile& Source, std::unique_ptr<TDozClientStorage> Storage) {
  auto copy = std::make_unique<TDozIndexFile>(Source.FServices, Source.FVersion, std::move(Storage));
  if (Source.FIndexDef) copy->FIndexDef = std::make_unique<TDozSortDef>(*Source.FIndexDef);
  copy->FKind = Source.FKind;
  copy->FName = Source.FName;
  copy->FFileName = Source.FFileName;
  copy->FReadOnly = Source.FReadOnly;
  copy->FExclusive = Source.FExclusive;
  copy->FOnError = Source.FOnError;
  copy->FCompareFunction = Source.FCompareFunction;
  copy->FDirectCompare = Source.FDirectCompare;
  copy->FEncryption = Source.FEncryption;
  copy->FIsPrimary = Source.FIsPrimary;
  copy->FOldLayout = Source.FOldLayout;
  if (Source.BTree) copy->BTree = Source.BTree->Clone(*copy->FStorage);
  if (Source.IsOpen && copy->BTree) {
    copy->FStorage->SetName(copy->FFileName);
    copy->FStorage->Open(copy->FReadOnly, copy->FExclusive);
    copy->FStorage->SetPageSize(Source.FStorage->PageSize());
    copy->FPageSite = copy->FStorage->CreatePageSite();
    copy->BTree->Open(&copy->FIndexDef);
    copy->FPageSite->LoadPage(0);
    copy->CalcOffsets();
    copy->IsOpen = true;
  }
  return copy;
}

// Hands the positive code to the error handler, if one is set, and returns it negated: Report(90,
// ...) gives -90, which the callers pass straight on.
int16_t TDozIndexFile::Report(int16_t Code, std::initializer_list<FormatArg> Args) {
  if (FOnError) FOnError(Code, std::span<const FormatArg>(Args.begin(), Args.size()));
  return static_cast<int16_t>(-Code);
}

// Takes ownership. With too many levels it returns -61, and the definition held so far stays in
// place. A null definition passes the check and clears the held one, after which NewStorage fails
// with -4.
int16_t TDozIndexFile::SetIndexDefinition(std::unique_ptr<TDozSortDef> IndexDef) {
  const int32_t maxLevels = FVersion <= 3 ? kMaxLevelsOld : kMaxSortLevels;
  if (IndexDef && IndexDef->LevelCount > maxLevels) return -61;
  FIndexDef = std::move(IndexDef);
  return 0;
}

void TDozIndexFile::SetUnique() {
  if (FIndexDef) FIndexDef->IsUnique = true;
}

// The primary mark is set even without a definition, but SetUnique has an effect only when one is
// there, so the definition has to be set first.
void TDozIndexFile::SetPrimary() {
  FIsPrimary = true;
  SetUnique();
}

int32_t TDozIndexFile::CalcPageSizeForCapacity(int32_t Capacity) const {
  return TDozBTree::PageSizeFor(static_cast<uint16_t>(FVersion), IndSize(), Capacity);
}

// ---- page 0 ----

void TDozIndexFile::CalcOffsets() {
  // The first byte behind the tree's header, where the index data begins. With a base of 40,
  // levels 4 to 6 keep the item count at 40 and the old layout keeps it at 91. The tree must exist
  // already, since its class and offset decide the base.
  const int32_t base = BTree->Offset() + BTree->HeaderSize();
  FItemCountOffset = FOldLayout ? base + kOldItemCount : base;
  FIsUniqueOffset = FOldLayout ? base + kOldUnique : base + 4;
}

// The count is read from page 0 at each call and not kept in a field, so it follows whatever that
// page holds, also after Undo or Clear_Index. A closed index counts 0.
int32_t TDozIndexFile::ItemCount() {
  if (!IsOpen || !FPageSite) return 0;
  FPageSite->LoadPage(0);
  return FPageSite->ReadInt32(FItemCountOffset);
}

void TDozIndexFile::SetItemCount(int32_t Value) {
  FPageSite->LoadPage(0);
  // An unchanged count causes no write to page 0.
  if (FPageSite->ReadInt32(FItemCountOffset) != Value)
    FPageSite->WriteInt32(FItemCountOffset, Value);
}

// Writes the definition behind the tree's header on page 0, in the form that ReadIndexData reads
// back; the two must change together. The item count is not touched here. Tree, page site and
// definition must exist.
void TDozIndexFile::WriteIndexData() {
  const int32_t base = BTree->Offset() + BTree->HeaderSize();
  TDozStoragePageSite& p = *FPageSite;
  p.LoadPage(0);
  const TDozSortDef& def = *FIndexDef;
  if (FOldLayout) {
    TDozSortVector vector{};
    def.GetVectorData(vector);
    p.CopyFrom(vector.data(), 0, kSortVectorSize, base);
    p.WriteInt32(base + kOldEntrySize, def.Size());
    return;
  }
  p.WriteInt8(base + kDataCalculated, def.IsCalculated ? 1 : 0);
  p.WriteInt8(base + kDataUnique, def.IsUnique ? 1 : 0);
  p.WriteInt16(base + kDataLevelCount, def.LevelCount);
  int32_t at = base + kDataLevels;
  if (def.IsCalculated) {
    // The text comes from the calculation object when there is one, written out for this version,
    // and otherwise from the source kept in the definition.
    const String expression =
        def.Calculation() ? TDozServices::GetCalculationDef(*def.Calculation(), FVersion)
                          : def.Source();
    p.WriteInt8(at, def.Items[0].Kind);
    p.WriteInt16(at + 1, def.Items[0].Size);
    p.WriteInt16(at + 3, static_cast<int32_t>(expression.size()));
    p.CopyFrom(expression.data(), 0, 2 * static_cast<int32_t>(expression.size()), at + 5);
    // Five bytes of kind, size and length, then two bytes per character. An expression of 10
    // characters takes 25 bytes, so the entry size that follows lands at 9 + 25 = 34 from the
    // base. For plain columns it follows the last level: two columns put it at 9 + 10 = 19.
    at += 5 + 2 * static_cast<int32_t>(expression.size());
  } else {
    for (int32_t i = 0; i < def.LevelCount; ++i, at += kLevelEntrySize) {
      const TDozSortLevel& level = def.Items[i];
      // The low fifteen bits hold the column and the top bit the direction: column 3 descending
      // becomes 0x8003. Column -1 becomes 0x7FFF, which the reading side turns back into -1.
      p.WriteInt16(at, (level.FieldNo & 0x7FFF) | (level.Descending ? kDescendingBit : 0));
      p.WriteInt16(at + 2, level.Size);
      p.WriteInt8(at + 4, level.Kind);
    }
  }
  p.WriteInt16(at, def.Size());
}

// Builds a new definition from page 0 and puts it in place only after its checks, so an exception
// leaves FIndexDef as it was. Level matters only for calculations, whose text is turned into a
// calculation for that table level.
void TDozIndexFile::ReadIndexData(int16_t Level, bool OldLayout) {
  const int32_t base = BTree->Offset() + BTree->HeaderSize();
  TDozStoragePageSite& p = *FPageSite;
  p.LoadPage(0);
  auto def = std::make_unique<TDozSortDef>(FName);
  if (OldLayout) {
    TDozSortVector vector{};
    p.CopyTo(base, vector.data(), kSortVectorSize, 0);
    def->SetVectorData(
        vector,
        [this](const String& Source, int16_t TableLevel) {
          return FServices.CreateCalculation(Source, TableLevel);
        },
        Level);
    def->SetSize(p.ReadInt16(base + kOldEntrySize));
  } else {
    def->IsCalculated = p.ReadInt8(base + kDataCalculated) != 0;
    def->IsUnique = p.ReadInt8(base + kDataUnique) != 0;
    const auto levelCount = static_cast<int16_t>(p.ReadInt16(base + kDataLevelCount));
    int32_t at = base + kDataLevels;
    if (def->IsCalculated) {
      // A calculated index stores one entry, so the level count read from the file is not used for
      // it.
      def->LevelCount = 1;
      def->Items[0].Kind = static_cast<int8_t>(p.ReadInt8(at));
      def->Items[0].Size = static_cast<int16_t>(p.ReadInt16(at + 1));
      const uint16_t length = p.ReadInt16(at + 3);
      String expression(length, u'\0');
      p.CopyTo(at + 5, expression.data(), 2 * length, 0);  // bounded by the page
      at += 5 + 2 * length;
      def->SetCalculation(FServices.CreateCalculation(expression, Level));
    } else {
      // Checked before the loop, because the count comes from the file and is used to index Items.
      if (levelCount < 1 || levelCount > kMaxSortLevels)
        throw Exception(u"Index definition: impossible level count");
      def->LevelCount = levelCount;
      for (int32_t i = 0; i < levelCount; ++i, at += kLevelEntrySize) {
        const uint16_t column = p.ReadInt16(at);
        TDozSortLevel& level = def->Items[i];
        // All fifteen bits set stand for column -1 (the mask level of a relation table's fast
        // index), which is written so.
        level.FieldNo = (column & 0x7FFF) == 0x7FFF ? int16_t{-1} : static_cast<int16_t>(column & 0x7FFF);
        level.Descending = (column & kDescendingBit) != 0;
        level.Size = static_cast<int16_t>(p.ReadInt16(at + 2));
        level.Kind = static_cast<int8_t>(p.ReadInt8(at + 4));
      }
    }
    def->SetSize(p.ReadInt16(at));
  }
  // An entry holds at least the record reference and never more than the largest key.
  if (def->Size() < kIndexInfoKeyOffset || def->Size() > kIndexInfoKeyOffset + kMaxIndexKeySize)
    throw Exception(u"Index definition: impossible entry size");
  FIndexDef = std::move(def);
}

// ---- life cycle ----

int16_t TDozIndexFile::NewStorage(int16_t Version, int32_t PageSize) {
  // Builds an empty index from the definition set before. Version chooses the tree class and
  // whether a signature is written, while FVersion chooses the layout of the index data and is the
  // level stored in the file. Both must therefore lie on the same side of 3, or the signature and
  // the layout would not match when the file is opened. Failures end in ReleaseOnFailure and code
  // -4.
  try {
    if (!FIndexDef) throw Exception(u"Index without a definition");
    FStorage->SetName(FFileName);
    FStorage->SetPageSize(PageSize);
    FStorage->NewStorage();
    FPageSite = FStorage->CreatePageSite();
    FPageSite->InitPage(0);
    FOldLayout = FVersion <= 3;
    // Only entries of varying size from version 6 on go into a B+ tree. The other tree works with
    // one fixed entry size, which it must be given before New.
    if (Version > 5 && FIndexDef->IsVarSize) {
      BTree = std::make_unique<TDozBPlusTree>(*FStorage, static_cast<uint16_t>(Version),
                                              kSignatureOffset, FCompareFunction);
    } else {
      auto tree = std::make_unique<TDozBTree>(*FStorage, static_cast<uint16_t>(Version),
                                              Version > 3 ? kSignatureOffset : 0,
                                              FCompareFunction);
      tree->SetItemSize(FIndexDef->Size());
      BTree = std::move(tree);
    }
    BTree->SetDirectCompare(FDirectCompare);
    BTree->New(PageSize, &FIndexDef);
    // The B-tree also tells of a failure through TreeError, so an exception is not the only sign
    // to look for. For a B+ tree the cast gives null and the check is passed over.
    if (auto* btree = dynamic_cast<TDozBTree*>(BTree.get());
        btree && btree->TreeError() != TDozBTree::kTreeOk)
      throw Exception(u"Index tree not created");
    FPageSite->LoadPage(0);
    if (Version > 3) {
      const bool bplus = dynamic_cast<TDozBPlusTree*>(BTree.get()) != nullptr;
      FPageSite->WriteInt32(0, static_cast<int32_t>(bplus ? kBPlusIndexSignature
                                                          : kBTreeIndexSignature));
      FPageSite->WriteInt16(4, FVersion);
    }
    CalcOffsets();
    WriteIndexData();
    FPageSite->WriteInt32(FItemCountOffset, 0);
    IsOpen = true;
    IsLost = false;
  } catch (const std::exception&) {
    ReleaseOnFailure();
    return Report(4, {FName});
  }
  return 0;
}

// Takes down a half-built index: first the tree and the page site, then the storage they work on.
// The definition is kept, unlike in Close, so a later NewStorage still finds it.
void TDozIndexFile::ReleaseOnFailure() {
  if (BTree) BTree->Close();
  BTree.reset();
  FPageSite.reset();
  if (FStorage->IsOpen()) FStorage->Close();
  IsOpen = false;
}

// Returns -37 when the file is missing and -28 for every failure after that; both mark the index
// as lost. On success the definition comes from the file and replaces one set earlier.
int16_t TDozIndexFile::Open() {
  FStorage->SetName(FFileName);
  if (!FStorage->FileSystem()->FileExists(FFileName)) {
    IsLost = true;
    return Report(37, {FFileName});
  }
  try {
    FStorage->Open(FReadOnly, FExclusive);
    FPageSite = FStorage->CreatePageSite();
    // The real page size is known only once the tree has read its header, so page 0 is first read
    // with 4096 bytes. The storage is switched to the tree's page size below, before ReadIndexData
    // loads page 0 again.
    FStorage->SetPageSize(4096);
    FPageSite->LoadPage(0);
    const auto signature = static_cast<uint32_t>(FPageSite->ReadInt32(0));
    int16_t level = FVersion;
    // A signed file names its own level, which overrides FVersion and must be 4 to 6. Without a
    // known signature the file is taken for the old layout, with the tree's header at position 0
    // and FVersion as the level for calculations.
    if (signature == kBPlusIndexSignature || signature == kBTreeIndexSignature) {
      level = static_cast<int16_t>(FPageSite->ReadInt16(4));
      if (level < 4 || level > 6) throw Exception(u"Index file of an unknown level");
      if (signature == kBPlusIndexSignature)
        BTree = std::make_unique<TDozBPlusTree>(*FStorage, static_cast<uint16_t>(level),
                                                kSignatureOffset, FCompareFunction);
      else
        BTree = std::make_unique<TDozBTree>(*FStorage, static_cast<uint16_t>(level),
                                            kSignatureOffset, FCompareFunction);
      FOldLayout = false;
    } else {
      BTree = std::make_unique<TDozBTree>(*FStorage, 1, 0, FCompareFunction);
      FOldLayout = true;
    }
    BTree->SetDirectCompare(FDirectCompare);
    // The tree gets the address of the FIndexDef member, not of a definition, because
    // ReadIndexData puts a new object there a few steps later.
    BTree->Open(&FIndexDef);
    if (auto* btree = dynamic_cast<TDozBTree*>(BTree.get());
        btree && btree->TreeError() != TDozBTree::kTreeOk)
      throw Exception(u"Index tree not readable");
    if (FStorage->PageSize() != BTree->PageSize()) FStorage->SetPageSize(BTree->PageSize());
    CalcOffsets();
    ReadIndexData(level, FOldLayout);
    // The owner's comparison reads entries of the definition's size: a B-tree must hold those.
    if (auto* btree = dynamic_cast<TDozBTree*>(BTree.get());
        btree && btree->KeySize() != FIndexDef->Size())
      throw Exception(u"Index entries of another size than the definition's");
    // The index data does not record varying entry sizes. They follow from the signature, so the
    // mark has to be set again after each reading.
    if (signature == kBPlusIndexSignature) FIndexDef->IsVarSize = true;
    IsOpen = true;
    IsLost = false;
  } catch (const std::exception&) {
    ReleaseOnFailure();
    IsLost = true;
    return Report(28, {FFileName});
  }
  return 0;
}

// Drops the definition along with the tree, so a NewStorage afterwards needs SetIndexDefinition
// again, while Open reads it from the file. The work buffers go too, since their length came from
// that definition. The index counts as closed even when a step fails with -10.
int16_t TDozIndexFile::Close(bool /*Update*/) {
  if (!IsOpen) return 0;
  int16_t result = 0;
  try {
    for (auto& info : FWorkInfos) info.reset();
    FIndexDef.reset();
    if (BTree) BTree->Close();
    BTree.reset();
    FPageSite.reset();
    FStorage->Close();
  } catch (const std::exception&) {
    result = Report(10, {FName});
  }
  IsOpen = false;
  return result;
}

// Runs Action with a comparison prepared for Key set in the tree. If the direct comparison lacks
// its function or its Prepare step, Action runs with the one the tree already has.
template <class TAction>
auto TDozIndexFile::ComparingWith(const void* Key, TAction Action) {
  if (FDirectCompare.Fn == nullptr || FDirectCompare.Prepare == nullptr)
    return Action(FDirectCompare);
  // Every step of a descent compares an entry with Key: the prepared comparison reads Key's
  // side once; comparisons of two other entries (a split, a check) still take the general one.
  TVglSearchRoom Room;
  // Puts the general comparison back on every way out, also when Action throws, so the tree is not
  // left with one prepared for a Key and a Room that are gone. Room is declared first and so
  // outlives this guard.
  struct TRestore {
    TDozTreeBase& Tree;
    TVglDirect Direct;
    ~TRestore() { Tree.SetDirectCompare(Direct); }
  } Restore{*BTree, FDirectCompare};
  const TVglDirect Prepared = FDirectCompare.Prepare(FDirectCompare.Context, Key, &FIndexDef, Room);
  BTree->SetDirectCompare(Prepared);
  return Action(Prepared);
}

// ---- changes ----

int16_t TDozIndexFile::Add_Index(const void* Item, int32_t ItemSize) {
  // The count grows only when the tree took the entry. A refused entry is no error here: the
  // result is 0 all the same.
  try {
    if (ComparingWith(Item, [&](const TVglDirect&) { return BTree->Insert(Item, ItemSize); }))
      SetItemCount(ItemCount() + 1);
  } catch (const std::exception&) {
    return Report(90, {FName});
  }
  return 0;
}

// Fills the index from a callback. Count serves only the progress calls; the callback itself ends
// the run by returning false. Errors go to SetLastError instead of Report, and entries stored
// before an error are not taken out again.
int16_t TDozIndexFile::BulkInsert(void* Param, int32_t Count,
                                  const TDozGetIndexItemFunc& GetIndexItemFunc,
                                  const TDozProgressFunc& ProgressFunc, bool Sorted) {
  std::vector<uint8_t> buffer(static_cast<size_t>(IndSize()), 0);
  try {
    if (ProgressFunc) ProgressFunc(0, Count);
    int32_t done = 0;
    int32_t itemSize = IndSize();
    bool ordered = false;
    const auto next = [&]() {
      // Size and order mark are reset before each call, so an entry for which the callback sets
      // neither has the full size and counts as out of order. Every entry passes through the same
      // buffer and must be stored before the next is fetched.
      itemSize = IndSize();
      ordered = false;
      if (!GetIndexItemFunc(Param, buffer.data(), itemSize, ordered)) return false;
      ++done;
      if (ProgressFunc && done % 1000 == 0) ProgressFunc(done, Count);
      return true;
    };
    // An empty index takes the run of entries that come in order page by page; an entry out of
    // order, and every one after it, goes in one by one.
    bool pending = false, ended = false;
    // Say the callback marks 1, 2 and 5 as ordered, but not the 3 that follows. The bulk load
    // stores three entries and stops with 3 still in the buffer and pending set. Then 3 is
    // inserted singly, and the loop below fetches and inserts the rest.
    if (BTree->Height() == 0) {
      const TDozTreeItemSource source = [&](const void*& Item, int32_t& Size) {
        if (!next()) {
          ended = true;
          return false;
        }
        if (!ordered) {
          pending = true;
          return false;
        }
        Item = buffer.data();
        Size = itemSize;
        return true;
      };
      bool refused = false;
      const int32_t stored = BTree->BulkLoad(source, refused, Sorted);
      if (stored > 0) SetItemCount(ItemCount() + stored);
      // An entry can be left in the buffer in two ways: the source held it back as out of order,
      // or the tree refused it. Both need the single insert below, or the entry would be lost.
      pending = pending || refused;
    }
    if (pending) {
      if (BTree->Insert(buffer.data(), itemSize)) SetItemCount(ItemCount() + 1);
    }
    // Once the callback has reported its end during the bulk load, it is not called again.
    while (!ended && next()) {
      if (BTree->Insert(buffer.data(), itemSize)) SetItemCount(ItemCount() + 1);
    }
    if (ProgressFunc) ProgressFunc(Count, Count);
  } catch (const EDozEngine& e) {
    return FServices.SetLastError(e);
  } catch (const std::exception& e) {
    return FServices.SetLastError(52, {FromUtf8(e.what())});
  }
  return 0;
}

// A key the tree does not delete leaves the count alone, and the result is still 0.
int16_t TDozIndexFile::Loesche_Index(const void* Key) {
  try {
    if (ComparingWith(Key, [&](const TVglDirect&) { return BTree->Delete(Key); }))
      SetItemCount(ItemCount() - 1);
  } catch (const std::exception&) {
    return Report(90, {FName});
  }
  return 0;
}

int16_t TDozIndexFile::Clear_Index() {
  try {
    BTree->Clear();
    // The count lies behind the tree's header, so it is set here and not left to the tree.
    SetItemCount(0);
  } catch (const std::exception&) {
    return Report(90, {FName});
  }
  return 0;
}

int16_t TDozIndexFile::Flush() {
  if (FReadOnly) return 0;
  try {
    BTree->Flush();
  } catch (const std::exception&) {
    return Report(90, {FName});
  }
  return 0;
}

void TDozIndexFile::Undo() {
  BTree->Undo();
}

void TDozIndexFile::Update() {
  BTree->Update();
}

void TDozIndexFile::UpdateDir() {
  FStorage->UpdateDir();
}

// ---- reading ----

int16_t TDozIndexFile::Erster_Index(void* Key) {
  // Any outcome other than a found entry becomes 1 here, whereas Letzter_Index passes on the
  // tree's own code.
  try {
    return BTree->FindFirst(Key, IndSize()) == kTreeItemFound ? 0 : 1;
  } catch (const std::exception&) {
    return Report(91, {FName});
  }
}

int16_t TDozIndexFile::Letzter_Index(void* Key) {
  try {
    return BTree->FindLast(Key, IndSize());
  } catch (const std::exception&) {
    return Report(91, {FName});
  }
}

// Key is both the start of the step and the place for the result, so the tree gets a copy to start
// from; otherwise it could overwrite the key it is still comparing with. Key must hold IndSize()
// bytes. The copy borrows the memory of FSpareKey and gives it back, which saves an allocation per
// step. After an exception it is not given back, and the next step allocates anew.
template <class TStep>
int16_t TDozIndexFile::StepFromCopy(void* Key, TStep Step) {
  try {
    std::vector<uint8_t> from = std::move(FSpareKey);
    from.assign(static_cast<uint8_t*>(Key), static_cast<uint8_t*>(Key) + IndSize());
    BTree->SetCallerItemSize(IndSize());
    const int16_t result = Step(from.data());
    FSpareKey = std::move(from);
    return result;
  } catch (const std::exception&) {
    return Report(91, {FName});
  }
}

int16_t TDozIndexFile::Naechster_Index(void* Key) {
  return StepFromCopy(Key, [&](const uint8_t* From) { return BTree->FindNext(From, Key, IndSize()); });
}

int16_t TDozIndexFile::Vorheriger_Index(void* Key) {
  return StepFromCopy(Key, [&](const uint8_t* From) { return BTree->FindPrev(From, Key, IndSize()); });
}

// Searches for Key and overwrites it with the entry the tree delivers. The return value is the
// tree's code; SameKey tells separately whether the delivered entry equals the key searched for,
// and stays false when nothing is found or an error occurs.
int16_t TDozIndexFile::Suche_Index(void* Key, bool* SameKey) {
  if (SameKey != nullptr) *SameKey = false;
  return StepFromCopy(Key, [&](const uint8_t* From) {
    return ComparingWith(From, [&](const TVglDirect& Compare) {
      const int16_t Result = BTree->Find(From, Key, IndSize());
      // Done inside ComparingWith because the prepared comparison lives only until that call ends.
      // From still holds the searched key, while Key now holds the entry found. Only the Equal
      // output is used, not the returned order.
      if (SameKey != nullptr && Result == kTreeItemFound) {
        // The search's own comparison: for a prepared one, one more step of the same kind.
        bool Equal = false;
        if (Compare.Fn != nullptr)
          Compare.Fn(Compare.Context, From, Key, &FIndexDef, TStrCmpOptions{}, Equal);
        else
          FCompareFunction(From, Key, &FIndexDef, TStrCmpOptions{}, Equal);
        *SameKey = Equal;
      }
      return Result;
    });
  });
}

int32_t TDozIndexFile::KeyPosition(const void* Key) {
  try {
    std::vector<uint8_t> found(static_cast<size_t>(IndSize()), 0);
    if (BTree->Find(Key, found.data(), IndSize()) != kTreeItemFound) return 0;
    bool equal = false;
    // The tree may report an entry as found that is not this key. Two entries match when neither
    // comes before the other, so both directions are tried. A key that is not there gives 0, as
    // does an exception.
    if (FCompareFunction(Key, found.data(), &FIndexDef, TStrCmpOptions{}, equal) ||
        FCompareFunction(found.data(), Key, &FIndexDef, TStrCmpOptions{}, equal))
      return 0;
    return BTree->CalcItemSequenceNo(Key);
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- entries and names ----

uint8_t* TDozIndexFile::GetWorkInfo(int32_t Index) {
  if (Index < 0 || Index >= kIndexWorkInfos) return nullptr;
  if (!FWorkInfos[Index]) FWorkInfos[Index] = CreateLongIndexInfo();
  return FWorkInfos[Index].get();
}

std::unique_ptr<uint8_t[]> TDozIndexFile::CreateLongIndexInfo() const {
  // The buffer starts zeroed and has at least four bytes, even when IndSize() is smaller.
  return std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(IndSize(), 4)));
}

String TDozIndexFile::IndexNameOf(const String& Name) {
  return String(IndexNameView(Name));
}

// Returns a part of the caller's text without copying, so the result lasts only as long as that
// text; IndexNameOf makes a copy of its own. "orders.ind" gives "orders", "orders.v2" stays whole,
// and so does "data.ind/orders", since its dot belongs to a folder.
std::u16string_view TDozIndexFile::IndexNameView(std::u16string_view Name) {
  // The extension is what follows the last dot of the last path part (SplitFileName's rule).
  const size_t Dot = Name.rfind(u'.');
  if (Dot == std::u16string_view::npos ||
      Name.find_first_of(u"/\\", Dot) != std::u16string_view::npos)
    return Name;
  const std::u16string_view Ext = Name.substr(Dot);
  if (SameText(Ext, u".ind") || SameText(Ext, u".tdbi")) return Name.substr(0, Dot);
  return Name;
}

// Only the argument loses its extension; FName is compared as it stands.
bool TDozIndexFile::IsSameName(const String& Name) const {
  return IsSameBareName(IndexNameView(Name));
}

bool TDozIndexFile::IsSameBareName(std::u16string_view BareName) const {
  // The same text is the same name: the folded comparison only for the others.
  return BareName == FName || CompareTextFolded(BareName, FName) == 0;
}

// ---- sorting a build's entries ----

TDozIndexBuildSizes IndexBuildSizes;

namespace {

// Packs the first eight key bytes into a number, first byte highest, so that comparing two numbers
// gives the byte order of the keys. Shorter keys are filled up with zeros: the bytes 41 42 give
// 0x4142000000000000. Different heads settle the order, equal ones do not: 41 and 41 00 have the
// same head.
uint64_t KeyHead(const uint8_t* Key, uint16_t KeySize) {
  uint64_t Head = 0;
  if (KeySize >= 8) {
    std::memcpy(&Head, Key, 8);
    if constexpr (std::endian::native == std::endian::little) Head = __builtin_bswap64(Head);
    return Head;
  }
  for (uint16_t I = 0; I < 8; ++I) Head = (Head << 8) | (I < KeySize ? Key[I] : 0u);
  return Head;
}

// Copied byte by byte because records are packed one behind the other and a size may start at an
// odd address.
uint16_t ReadSize(const uint8_t* P) {
  uint16_t Size = 0;
  std::memcpy(&Size, P, 2);
  return Size;
}

}  // namespace

// Appends one record to the current run: entry size, key size, entry, then both key parts joined.
// The key bytes must sort as FLess sorts the entries, since either may decide. Calls to Add come
// first, then Finish, then Next until it returns -1.
void TDozIndexEntryRuns::Add(const void* Entry, uint16_t Size, std::string_view Key,
                             std::string_view KeyEnd) {
  const size_t Whole = Key.size() + KeyEnd.size();
  // A joined key beyond 65535 bytes does not fit the size field. It is recorded as no key and not
  // stored, and the entry is then ordered by FLess alone.
  const uint16_t KeySize = Whole <= UINT16_MAX ? static_cast<uint16_t>(Whole) : 0;
  // The limit is tested before a record is added, so the last record of a run may reach past
  // FRunBytes. FRunRoom has to be larger by at least one whole record. The full run is sorted
  // before the new one is pushed, because SortLastRun works on the last run.
  if (FRuns.empty() || FRuns.back().End >= FRunBytes) {
    SortLastRun();
    FRuns.push_back(TRun{std::make_unique_for_overwrite<uint8_t[]>(FRunRoom)});
  }
  TRun& Run = FRuns.back();
  uint8_t* P = Run.Bytes.get() + Run.End;
  std::memcpy(P, &Size, 2);
  std::memcpy(P + 2, &KeySize, 2);
  std::memcpy(P + kHeadBytes, Entry, Size);
  if (KeySize > 0) {
    if (!Key.empty()) std::memcpy(P + kHeadBytes + Size, Key.data(), Key.size());
    if (!KeyEnd.empty()) std::memcpy(P + kHeadBytes + Size + Key.size(), KeyEnd.data(), KeyEnd.size());
  }
  FItems.push_back({KeyHead(P + kHeadBytes + Size, KeySize), static_cast<uint32_t>(Run.End), KeySize});
  Run.End += kHeadBytes + Size + KeySize;
}

// Ends the adding and sets up the merge of the sorted runs. FTree[0] names the run with the
// smallest front entry; the other nodes keep the loser of their match. A single run needs no
// matches.
void TDozIndexEntryRuns::Finish() {
  SortLastRun();
  // Assigning a new vector frees the memory, which clear() would keep during the whole merge.
  FItems = std::vector<TItem>();
  FScratch.reset();
  FTree.clear();
  if (FRuns.empty()) return;
  for (size_t R = 0; R < FRuns.size(); ++R) TakeFront(R);
  FTree.assign(FRuns.size(), 0);
  FTree[0] = FRuns.size() == 1 ? 0 : Play(1);
}

// Copies the smallest remaining entry to Entry, which must have room for it, and returns its size,
// or -1 at the end.
int32_t TDozIndexEntryRuns::Next(void* Entry) {
  if (Empty()) return -1;
  size_t Winner = FTree[0];
  TRun& Run = FRuns[Winner];
  const uint8_t* P = Run.Bytes.get() + Run.At;
  const uint16_t Size = ReadSize(P), KeySize = ReadSize(P + 2);
  std::memcpy(Entry, P + kHeadBytes, Size);
  Run.At += kHeadBytes + Size + KeySize;
  // A used-up run gives its memory back at once but keeps its place in the tree, where RunBefore
  // lets it lose to every run that still has entries.
  if (Run.At >= Run.End)
    Run.Bytes.reset();
  else
    TakeFront(Winner);
  // The run's next entry plays the matches on its way up again.
  const size_t N = FRuns.size();
  // Only the matches between this run's leaf and the root can change. With three runs and run 2 as
  // winner, the leaf is 5, so nodes 2 and 1 are played again.
  for (size_t Node = (Winner + N) / 2; Node > 0; Node /= 2)
    if (RunBefore(FTree[Node], Winner)) std::swap(FTree[Node], Winner);
  FTree[0] = Winner;
  return Size;
}

void TDozIndexEntryRuns::Clear() {
  FItems = std::vector<TItem>();
  FScratch.reset();
  FRuns.clear();
  FTree.clear();
}

// Compares the stored keys when both records have one, a key that is the beginning of the other
// coming first. FLess decides when the keys are equal or one is missing.
bool TDozIndexEntryRuns::Less(const uint8_t* X, const uint8_t* Y) const {
  const uint16_t XSize = ReadSize(X), XKey = ReadSize(X + 2);
  const uint16_t YSize = ReadSize(Y), YKey = ReadSize(Y + 2);
  if (XKey > 0 && YKey > 0) {
    const int C = std::memcmp(X + kHeadBytes + XSize, Y + kHeadBytes + YSize, std::min(XKey, YKey));
    if (C != 0) return C < 0;
    if (XKey != YKey) return XKey < YKey;
  }
  bool Unique = false;
  return FLess(X + kHeadBytes, Y + kHeadBytes, nullptr, 0, Unique);
}

// Sorts the small items first and then moves each record once, so that the merge can read the run
// from front to back. Clearing the items makes a second call without new entries do nothing.
void TDozIndexEntryRuns::SortLastRun() {
  if (FItems.empty()) return;
  TRun& Run = FRuns.back();
  const uint8_t* Base = Run.Bytes.get();
  if (std::all_of(FItems.begin(), FItems.end(),
                  [](const TItem& Item) { return Item.KeySize > 0; })) {
    SortByKeys(Base);
  } else {
    // Keys whose heads differ are told apart without reading the entries.
    std::sort(FItems.begin(), FItems.end(), [this, Base](const TItem& X, const TItem& Y) {
      if (X.KeySize > 0 && Y.KeySize > 0 && X.Head != Y.Head) return X.Head < Y.Head;
      return Less(Base + X.At, Base + Y.At);
    });
  }
  // The scratch room is as large as a run and is used again for each one. The sorted copy has
  // exactly Run.End bytes, since the same records are only put in another order.
  if (!FScratch) FScratch = std::make_unique_for_overwrite<uint8_t[]>(FRunRoom);
  uint8_t* To = FScratch.get();
  for (const TItem& Item : FItems) {
    const uint8_t* From = Base + Item.At;
    const size_t Bytes = kHeadBytes + ReadSize(From) + Item.KeySize;
    std::memcpy(To, From, Bytes);
    To += Bytes;
  }
  std::memcpy(Run.Bytes.get(), FScratch.get(), Run.End);
  FItems.clear();
}

// Every item has a key. The items are sorted by 8 key bytes at a time: first by their heads, then
// each group of equal heads by the keys' next 8 bytes, and so on, so that a key is read once per
// 8 bytes it shares with another rather than at every comparison. Within a group, the keys that
// end in its 8 bytes are prefixes of the others (the zeros after their end met the others' bytes,
// or they end there too): they come first, the shorter first, and equal keys (same length, same
// bytes) are ordered by the entries' comparison among themselves. This is the order the
// comparison of whole keys gives.
void TDozIndexEntryRuns::SortByKeys(const uint8_t* Base) {
  struct TGroup {
    size_t From, To, Offset;  // FItems[From, To) share the key bytes before Offset + 8
  };
  const auto ByDigit = [](const TItem& X, const TItem& Y) { return X.Head < Y.Head; };
  const auto BySizeThenEntry = [this, Base](const TItem& X, const TItem& Y) {
    if (X.KeySize != Y.KeySize) return X.KeySize < Y.KeySize;
    bool Unique = false;
    return FLess(Base + X.At + kHeadBytes, Base + Y.At + kHeadBytes, nullptr, 0, Unique);
  };
  const auto Items = FItems.begin();
  std::vector<TGroup> Pending{{0, FItems.size(), 0}};
  while (!Pending.empty()) {
    // The groups are separate ranges of FItems, so the order in which they are taken does not
    // matter.
    const TGroup Group = Pending.back();
    Pending.pop_back();
    std::sort(Items + static_cast<std::ptrdiff_t>(Group.From),
              Items + static_cast<std::ptrdiff_t>(Group.To), ByDigit);
    const size_t Next = Group.Offset + 8;
    for (size_t From = Group.From; From < Group.To;) {
      size_t To = From + 1;
      while (To < Group.To && FItems[To].Head == FItems[From].Head) ++To;
      if (To - From > 1) {
        const auto First = Items + static_cast<std::ptrdiff_t>(From);
        const auto Last = Items + static_cast<std::ptrdiff_t>(To);
        // Take the keys ABCDEFGH, ABCDEFGHI and ABCDEFGHJ: their heads are equal and Next is 8.
        // The first ends here and moves to the front. The other two get new heads from their ninth
        // byte and wait as a group with offset 8.
        const auto Going =
            std::partition(First, Last, [Next](const TItem& Item) { return Item.KeySize <= Next; });
        if (Going - First > 1) std::sort(First, Going, BySizeThenEntry);
        if (Last - Going == 1) {
          // One key goes on past the others: it is the greatest.
        } else if (Last - Going > 1) {
          for (auto I = Going; I != Last; ++I) {
            const uint8_t* Key = Base + I->At + kHeadBytes + ReadSize(Base + I->At);
            // At least one byte is left, since only keys longer than Next come here, and so the
            // rounds come to an end. The overwritten head no longer shows the key's beginning;
            // TakeFront computes the runs' heads from the records.
            I->Head = KeyHead(Key + Next, static_cast<uint16_t>(I->KeySize - Next));
          }
          Pending.push_back({static_cast<size_t>(Going - Items), To, Next});
        }
      }
      From = To;
    }
  }
}

// Keeps the head and key size of the run's front record for RunBefore. It has to be called after
// each move of Run.At, or the matches would be decided by the previous record.
void TDozIndexEntryRuns::TakeFront(size_t R) {
  TRun& Run = FRuns[R];
  if (Run.At >= Run.End) return;
  const uint8_t* P = Run.Bytes.get() + Run.At;
  Run.KeySize = ReadSize(P + 2);
  Run.Head = KeyHead(P + kHeadBytes + ReadSize(P), Run.KeySize);
}

bool TDozIndexEntryRuns::RunBefore(size_t A, size_t B) const {
  const TRun& X = FRuns[A];
  const TRun& Y = FRuns[B];
  // These tests come first because a used-up run has already given up its bytes.
  if (X.At >= X.End) return false;
  if (Y.At >= Y.End) return true;
  // Keys whose heads differ are told apart without reading the entries.
  if (X.KeySize > 0 && Y.KeySize > 0 && X.Head != Y.Head) return X.Head < Y.Head;
  return Less(X.Bytes.get() + X.At, Y.Bytes.get() + Y.At);
}

// Plays the matches below Node, stores each loser and returns the winner. Numbers from N up are
// leaves, leaf N + r standing for run r. With three runs, node 2 matches runs 1 and 2 (leaves 4
// and 5), and node 1 matches its winner with run 0 (leaf 3).
size_t TDozIndexEntryRuns::Play(size_t Node) {
  const size_t N = FRuns.size();
  if (Node >= N) return Node - N;
  size_t A = Play(2 * Node), B = Play(2 * Node + 1);
  if (RunBefore(B, A)) std::swap(A, B);
  FTree[Node] = B;
  return A;
}

}  // namespace doz
