// DozFTIndex: the index file, its page-0 fields, the keyword buffer, scans and dictionary
// lookups. The search conditions are in DozFTIndexSearch.cpp.
#include "engine/storage/DozFTIndex.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/dwLocale.h"
#include "platform/runtime/RtlString.h"

namespace doz {

namespace {

// Keeps a B-tree of items, each joining a word id and a record reference with a frequency and,
// from level 6, a mask of columns. Scans split text into words and collect the changes in the
// keyword buffer; ApplyScan then turns words into ids through the dictionary and rewrites the
// items. The columns must be set before NewFile, because they decide the item size, and the
// dictionary accessor before a scan, because it decides the collation and word form. Page 0 holds
// the settings behind the tree header, and Open restores them from there.
constexpr uint32_t kFtSignature = 0x00E537AF;
constexpr int32_t kFtSignatureOffset = 0;
constexpr int32_t kFtLevelOffset = 4;
// The tree starts right after the four signature bytes at 0 and the two level bytes at 4.
constexpr int16_t kFtTreeOffset = 6;
constexpr int32_t kFtMaxNameBytes = 1024;

int32_t ReadInt32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void WriteInt32At(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Items order by word id, then record reference, both signed.
bool ItemLess(const void* x, const void* y, const void*, TStrCmpOptions, bool& equal) {
  // The word id comes first, so all records of a word lie next to each other and one seek finds
  // the start of the run.
  const auto* a = static_cast<const uint8_t*>(x);
  const auto* b = static_cast<const uint8_t*>(y);
  const int32_t wa = ReadInt32At(a + kFtItemWordIdOffset);
  const int32_t wb = ReadInt32At(b + kFtItemWordIdOffset);
  const int32_t ra = ReadInt32At(a + kFtItemRecordRefOffset);
  const int32_t rb = ReadInt32At(b + kFtItemRecordRefOffset);
  equal = wa == wb && ra == rb;
  return wa != wb ? wa < wb : ra < rb;
}

}  // namespace

String FtControlSeparators() {
  String s;
  // The loop starts at 1 because the zero character is handled by IsSeparator itself. With the
  // no-break space this makes 32 characters.
  for (char16_t c = 1; c <= 0x1F; ++c) s += c;
  s += u'\u00A0';
  return s;
}

String FtDefaultSeparators(int16_t TableLevel) {
  // Below level 6 the characters * ? < > are part of words; from level 6 on they separate them.
  if (TableLevel < 6)
    return u" \t\n\r\"\u00B0^!\u00A7$%&/\\()[]{}=\u00B4`+-~'#,.;:@|";
  return FtControlSeparators() +
         u" \"\u00B0^!?'\u00AB\u00BB\u201E\u201C\u201A\u2018\u00A7$%&/\\()[]{}<>=\u00B4`+-*~#,.;:@|";
}

// ---- keyword buffer ----

TKeywordBuffer::TKeywordBuffer() { FReferenceList.reserve(1000); }
TKeywordBuffer::~TKeywordBuffer() = default;

void TKeywordBuffer::SetCollation(uint32_t LocaleId, TStrCmpOptions Options) {
  FLocaleId = LocaleId;
  FStrCmpOptions = Options;
}

int TKeywordBuffer::CompareWords(const String& A, const String& B) const {
  // The common length is compared first and the shorter word then sorts first: "ab" against "abc"
  // compares two characters, finds them equal and returns -1. Words of different length are
  // therefore never equal here, whatever the collation says.
  const auto n = static_cast<int32_t>(std::min(A.size(), B.size()));
  const int c = CollateCompareW(A.data(), B.data(), n, FStrCmpOptions, FLocaleId, n);
  if (c != 0) return c;
  return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

TKeywordBuffer::TKeywordNode* TKeywordBuffer::NewNode() {
  TKeywordNode* node;
  if (FFreeNodes) {
    node = FFreeNodes;
    // Free nodes are chained through FLeftChild, so the link must be read before the node is
    // overwritten with a blank one.
    FFreeNodes = node->FLeftChild;
  } else {
    FAllNodes.push_back(std::make_unique<TKeywordNode>());
    node = FAllNodes.back().get();
  }
  *node = TKeywordNode{};
  return node;
}

int32_t TKeywordBuffer::AddReference(int32_t i, int32_t r, int16_t d, int16_t c, uint64_t Mask) {
  // Only the word's latest reference is looked at. Calls for one record must follow each other to
  // be merged; after another record a new entry is chained on, even if r occurred earlier.
  if (i >= 0 && FReferenceList[i].RecordRef == r) {
    TReference& e = FReferenceList[i];
    if (d < 0) {
      // The sum is formed in int and held at the int16_t limits, so a very frequent word saturates
      // instead of wrapping round.
      e.FrequencyChange = static_cast<int16_t>(std::max(-32768, e.FrequencyChange + d));
      if (e.ColumnNo == c) {
        e.ColumnCount = static_cast<int16_t>(e.ColumnCount + d);
      } else {
        // ColumnCount is the net change of one column only. Moving to another column starts it
        // afresh, while Changed and Present keep the bits gathered for the columns before.
        e.ColumnNo = c;
        e.ColumnCount = d;
        e.Changed |= Mask;
        e.Present &= ~Mask;
      }
    } else {
      e.FrequencyChange = static_cast<int16_t>(std::min(32767, e.FrequencyChange + d));
      if (e.ColumnNo == c) {
        e.ColumnCount = static_cast<int16_t>(e.ColumnCount + d);
        // A net change of zero means the column has the word as often as before, so its bit is
        // withdrawn. Removing the word once (-1) and adding it once (+1) ends here. With two
        // removals and one addition the count is -1, and the column is marked as still containing
        // the word.
        if (e.ColumnCount == 0) {
          e.Changed &= ~Mask;
          e.Present &= ~Mask;
        } else {
          e.Changed |= Mask;
          e.Present |= Mask;
        }
      } else {
        e.ColumnNo = c;
        e.ColumnCount = d;
        e.Changed |= Mask;
        e.Present |= Mask;
      }
    }
    return i;
  }
  TReference e;
  e.RecordRef = r;
  e.FrequencyChange = d;
  e.ColumnNo = c;
  e.ColumnCount = d;
  e.Changed = Mask;
  e.Present = d >= 0 ? Mask : 0;
  // Entries are linked by list position, not by pointer, because push_back can move the whole
  // list. The oldest entry of a word has Previous -1.
  e.Previous = i;
  FReferenceList.push_back(e);
  return static_cast<int32_t>(FReferenceList.size()) - 1;
}

void TKeywordBuffer::ChangeWordFrequencyW(const String& Word, int32_t r, uint64_t Mask, int16_t c,
                                          int16_t d) {
  // The link points at the child pointer to follow, so a new node can be hung in without a special
  // case for the empty tree. It stays valid when NewNode enlarges FAllNodes, since each node has
  // its own allocation.
  TKeywordNode** link = &FKeywords;
  while (*link) {
    const int cmp = CompareWords(Word, (*link)->FWordW);
    // Words equal under the collation share one node, which keeps the spelling that came first.
    if (cmp == 0) {
      (*link)->FLastReference = AddReference((*link)->FLastReference, r, d, c, Mask);
      return;
    }
    link = cmp < 0 ? &(*link)->FLeftChild : &(*link)->FRightChild;
  }
  TKeywordNode* node = NewNode();
  node->FWordW = Word;
  node->FLastReference = AddReference(-1, r, d, c, Mask);
  *link = node;
  ++FNodeCount;
}

void TKeywordBuffer::ForEach(const std::function<void(TKeywordNode&)>& Visit) {
  // In order without recursion: an unbalanced tree can be as deep as it has words.
  std::vector<TKeywordNode*> stack;
  TKeywordNode* node = FKeywords;
  while (node || !stack.empty()) {
    while (node) {
      stack.push_back(node);
      node = node->FLeftChild;
    }
    node = stack.back();
    stack.pop_back();
    TKeywordNode* right = node->FRightChild;
    Visit(*node);
    node = right;
  }
}

void TKeywordBuffer::Reset() {
  // FAllNodes also contains the nodes that are free already. The chain is therefore rebuilt from
  // nothing; keeping the old head would close it into a ring.
  FFreeNodes = nullptr;
  for (auto& node : FAllNodes) {
    node->FRightChild = nullptr;
    node->FLeftChild = FFreeNodes;
    FFreeNodes = node.get();
  }
  FKeywords = nullptr;
  FReferenceList.clear();
  FNodeCount = 0;
}

// ---- the index ----

TDozFulltextIndex::TDozFulltextIndex(const String& Name, std::unique_ptr<TDozClientStorage> Storage,
                                     int16_t TableLevel)
    : FName(Name),
      FTableLevel(TableLevel),
      FStorage(std::move(Storage)),
      FSeparatorsW(FtDefaultSeparators(TableLevel)) {}

TDozFulltextIndex::~TDozFulltextIndex() {
  try {
    // Close does not write the header fields. Changed settings reach page 0 through Flush, so an
    // index destroyed without it loses them.
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report; Close's failure leaves nothing held.
  }
}

int32_t TDozFulltextIndex::ItemSizeFor(int16_t TableLevel, int32_t ColumnCount) {
  // The eight bytes are the record reference and the word id. From level 6, 8 columns give 8+1+1 =
  // 10 bytes, 12 columns 8+2+2 = 12, 20 columns 8+2+4 = 14 and 64 columns 8+2+8 = 18.
  if (TableLevel < 6) return 8 + 2;
  const int32_t f = ColumnCount <= 8 ? 1 : 2;
  const int32_t c = ColumnCount <= 8 ? 1 : ColumnCount <= 16 ? 2 : ColumnCount <= 32 ? 4 : 8;
  return 8 + f + c;
}

int32_t TDozFulltextIndex::FrequencyBytes() const {
  return FTableLevel < 6 ? 2 : (ColumnCount() <= 8 ? 1 : 2);
}

int32_t TDozFulltextIndex::MaskBytes() const {
  // What is left of the item is the mask. Below level 6 this is 10-8-2 = 0, so such items carry no
  // column information.
  return ItemSize() - 8 - FrequencyBytes();
}

void TDozFulltextIndex::SetColumns(const std::vector<int16_t>& Columns) {
  // Each column takes one bit of a 64-bit mask, so more cannot be told apart. The check comes
  // first and leaves the old columns in place when it throws.
  if (Columns.size() > static_cast<size_t>(kFtMaxColumns))
    throw EDozEngine(117, {FName, String(u"Full-text > 64 columns")});
  FColumns = Columns;
  BuildColumnMap();
}

void TDozFulltextIndex::BuildColumnMap() {
  int16_t highest = 0;
  for (int16_t c : FColumns) highest = std::max(highest, c);
  // The map is indexed by column number minus one and gives the bit of the column's position in
  // FColumns. Columns {3, 7} make a map of seven entries with bit 0 at index 2, bit 1 at index 6
  // and zero elsewhere, which means not indexed.
  FColumnMap.assign(static_cast<size_t>(std::max<int16_t>(highest, 0)), 0);
  for (size_t j = 0; j < FColumns.size(); ++j)
    if (FColumns[j] >= 1) FColumnMap[FColumns[j] - 1] |= uint64_t{1} << j;
}

bool TDozFulltextIndex::IncludesColumn(int16_t ColumnNo) const {
  return ColumnNo >= 1 && ColumnNo <= static_cast<int32_t>(FColumnMap.size()) &&
         FColumnMap[ColumnNo - 1] != 0;
}

uint64_t TDozFulltextIndex::CalcColumnMask(const TDozColumnNoList& ColumnNos) const {
  // An empty list stands for all columns. A list naming only columns outside the index gives 0,
  // which is a different case.
  if (ColumnNos.empty()) return ~uint64_t{0};
  uint64_t mask = 0;
  for (int16_t c : ColumnNos)
    if (IncludesColumn(c)) mask |= FColumnMap[c - 1];
  return mask;
}

String TDozFulltextIndex::Separators() const {
  const String control = FtControlSeparators();
  // Returns the set without the control characters, so a value read here can be passed back to
  // SetSeparators unchanged.
  if (FSeparatorsW.compare(0, control.size(), control) == 0) return FSeparatorsW.substr(control.size());
  String s;
  for (char16_t c : FSeparatorsW)
    if (control.find(c) == String::npos) s += c;
  return s;
}

void TDozFulltextIndex::SetSeparators(const String& Value) {
  if (FTableLevel < 6) throw EDozEngine(117, {FName, String(u"Configurable separators")});
  const String control = FtControlSeparators();
  // The control characters are put in front whatever the caller passes, and are dropped from Value
  // so that none appears twice. The new set applies to later scans; items already in the tree stay
  // as they were split.
  String s = control;
  for (char16_t c : Value)
    if (control.find(c) == String::npos) s += c;
  FSeparatorsW = s;
}

void TDozFulltextIndex::SetDictionaryAccessor(std::unique_ptr<IDozFtDictionary> Accessor) {
  FDictionaryAccessor = std::move(Accessor);
  if (!FDictionaryAccessor->HasKeywordIndex())
    throw Exception(u"Full-text index needs index on keyword column in dictionary table");
  FWideDictionary = FDictionaryAccessor->IsWide();
  // The buffer must sort and merge words as the dictionary does. A change of collation while it
  // holds words would leave its tree in the wrong order, so this belongs before the first scan.
  FKeywordBuffer.SetCollation(FDictionaryAccessor->LocaleId(),
                              FDictionaryAccessor->CompareOptions());
}

// ---- page 0 ----

void TDozFulltextIndex::WriteHeaderFields() {
  TDozStoragePageSite& p = *FPageSite;
  p.LoadPage(0);
  // The fields have no fixed positions: each starts where the one before ends. ReadHeaderFields
  // has to follow the same order, including the separators that exist only from level 6.
  int32_t at = FTree->Offset() + FTree->HeaderSize();
  p.WriteInt16(at, ColumnCount());
  at += 2;
  for (int16_t c : FColumns) {
    p.WriteInt16(at, c);
    at += 2;
  }
  if (FTableLevel >= 6) p.WriteWPWideString(&at, FSeparatorsW);
  p.WriteWPAnsiString(&at, UnicodeToAnsi(FDictionaryName));
  p.WriteInt16(at, FAutoInsert ? kFtAutoInsertFlag : 0);
}

void TDozFulltextIndex::ReadHeaderFields() {
  TDozStoragePageSite& p = *FPageSite;
  p.LoadPage(0);
  const int32_t pageSize = p.PageSize();
  int32_t at = FTree->Offset() + FTree->HeaderSize();
  // Every length is checked against the page, so a damaged page 0 is refused, never overrun.
  auto need = [&](int32_t bytes) {
    if (bytes < 0 || at + bytes > pageSize) throw Exception(u"Full-text index header too short");
  };
  need(2);
  const int32_t n = p.ReadInt16(at);
  at += 2;
  // The upper bound is tested here; a negative count is refused by need, which rejects negative
  // sizes.
  if (n > kFtMaxColumns) throw Exception(u"Full-text index with too many columns");
  need(2 * n);
  std::vector<int16_t> columns(static_cast<size_t>(n));
  for (auto& c : columns) {
    c = static_cast<int16_t>(p.ReadInt16(at));
    at += 2;
  }
  if (FTableLevel >= 6) {
    need(2);
    const int32_t l = p.ReadInt16(at);
    // The length counts characters of two bytes and has two bytes itself, so 60 separators take 2
    // + 120 = 122 bytes.
    need(2 + 2 * l);
    String s(static_cast<size_t>(l), u'\0');
    p.CopyTo(at + 2, s.data(), 2 * l, 0);
    at += 2 + 2 * l;
    FSeparatorsW = s;
  } else {
    FSeparatorsW = FtDefaultSeparators(FTableLevel);
  }
  need(2);
  const int32_t m = p.ReadInt16(at);
  if (m > kFtMaxNameBytes) throw Exception(u"Full-text index: dictionary name too long");
  need(2 + m);
  AnsiString name(static_cast<size_t>(m), '\0');
  p.CopyTo(at + 2, name.data(), m, 0);
  at += 2 + m;
  FDictionaryName = AnsiToUnicode(name);
  need(2);
  FAutoInsert = (p.ReadInt16(at) & kFtAutoInsertFlag) != 0;
  // The columns must be in place before the size check, since ItemSize follows from their number.
  // At level 6, 12 columns need 12-byte items; in a tree with 10-byte items the mask would be read
  // past the end.
  FColumns = columns;
  BuildColumnMap();
  if (FTree->KeySize() != ItemSize())
    throw Exception(u"Full-text index items of another size than its columns give");
}

// ---- life cycle ----

void TDozFulltextIndex::NewFile() {
  try {
    FStorage->SetName(FFileName);
    FStorage->SetPageSize(kFtPageSize);
    FStorage->NewStorage();
    FPageSite = FStorage->CreatePageSite();
    FPageSite->InitPage(0);
    FTree = std::make_unique<TDozBTree>(*FStorage, static_cast<uint16_t>(FTableLevel),
                                        kFtTreeOffset, ItemLess);
    // The size comes from the level and the current columns and is fixed with the new tree, so
    // SetColumns has to be called earlier.
    FTree->SetItemSize(ItemSize());
    FTree->New(kFtPageSize, nullptr);
    if (FTree->TreeError() != TDozBTree::kTreeOk) throw Exception(u"Full-text tree not created");
    FPageSite->LoadPage(0);
    FPageSite->WriteInt32(kFtSignatureOffset, static_cast<int32_t>(kFtSignature));
    FPageSite->WriteInt16(kFtLevelOffset, FTableLevel);
    FPageSize = kFtPageSize;
    // Needs the finished tree, because the fields begin where its header ends.
    WriteHeaderFields();
    BuildColumnMap();
    FTree->Flush();
    FIsOpen = true;
  } catch (...) {
    // Tree and page site are given up before the storage they work on. Undo then drops the
    // half-made file's changes before Close, and the original exception goes on to the caller.
    if (FTree) FTree->Close();
    FTree.reset();
    FPageSite.reset();
    if (FStorage->IsOpen()) {
      FStorage->Undo();
      FStorage->Close();
    }
    throw;
  }
}

void TDozFulltextIndex::Open() {
  try {
    FStorage->SetName(FFileName);
    FStorage->Open(FReadOnly, FExclusive);
    // The page size is still unknown, so page 0 is read with the standard one; once the tree has
    // read its header, its own size replaces it below.
    FStorage->SetPageSize(kFtPageSize);
    FPageSite = FStorage->CreatePageSite();
    FPageSite->LoadPage(0);
    const int16_t level = static_cast<int16_t>(FPageSite->ReadInt16(kFtLevelOffset));
    // The level is checked before the tree is built, since it is passed to the tree and later
    // decides the item layout.
    if (level < 1 || level > 6) throw Exception(u"Full-text index of an unknown level");
    FTableLevel = level;
    FTree = std::make_unique<TDozBTree>(*FStorage, static_cast<uint16_t>(level), kFtTreeOffset,
                                        ItemLess);
    FTree->Open(nullptr);
    if (FTree->TreeError() != TDozBTree::kTreeOk) throw Exception(u"Full-text tree not readable");
    if (FStorage->PageSize() != FTree->PageSize()) FStorage->SetPageSize(FTree->PageSize());
    FPageSize = FTree->PageSize();
    ReadHeaderFields();
    // This discards what an earlier SetDictionaryAccessor set, so the accessor has to be attached
    // after Open.
    FWideDictionary = false;
    FIsOpen = true;
  } catch (const std::exception&) {
    // Nothing has been written, so unlike NewFile there is no Undo. Failures caught here leave as
    // error 28 with the file name, whatever check raised them.
    if (FTree) FTree->Close();
    FTree.reset();
    FPageSite.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    throw EDozEngine(28, {FFileName});
  }
}

void TDozFulltextIndex::Close() {
  if (!FIsOpen) return;
  // Cleared first, so that a second call, such as the one from the destructor, does nothing even
  // if a step below throws.
  FIsOpen = false;
  if (FTree) FTree->Close();
  FTree.reset();
  FPageSite.reset();
  if (FStorage->IsOpen()) FStorage->Close();
}

void TDozFulltextIndex::RequireOpen() const {
  if (!FIsOpen) throw EDozEngine(28, {FFileName});
}

void TDozFulltextIndex::Flush() {
  RequireOpen();
  // The header goes into page 0 before the tree is flushed; a read-only index must not touch the
  // page.
  if (!FReadOnly) WriteHeaderFields();
  FTree->Flush();
}

void TDozFulltextIndex::Preload() { RequireOpen(); FTree->Preload(); }
void TDozFulltextIndex::Update() { RequireOpen(); FTree->Update(); }
void TDozFulltextIndex::UpdateDir() { RequireOpen(); FTree->UpdateDir(); }
void TDozFulltextIndex::Undo() { RequireOpen(); FTree->Undo(); }
void TDozFulltextIndex::Clear() { RequireOpen(); FTree->Clear(); }

void TDozFulltextIndex::ClearDictionary() {
  if (FDictionaryAccessor) FDictionaryAccessor->Clear();
}

void TDozFulltextIndex::CheckTree(int32_t& ItemCount, int32_t& WrongSortCount) {
  RequireOpen();
  FTree->Check(ItemCount, WrongSortCount);
}

// ---- scans ----

bool TDozFulltextIndex::IsSeparator(char16_t C) const {
  // The zero character always ends a word: dictionary keys use it as the end of a prefix.
  return C == u'\0' || FSeparatorsW.find(C) != String::npos;
}

void TDozFulltextIndex::ScanText(const String& Text, int16_t ColumnNo, int32_t RecordNo, int16_t d) {
  // The column is not checked here: ScanEntry has already made sure that it is indexed, and
  // another column could read outside the map.
  const uint64_t mask = FColumnMap[ColumnNo - 1];
  const uint32_t locale = FKeywordBuffer.LocaleId();
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && IsSeparator(Text[i])) ++i;
    const size_t start = i;
    while (i < Text.size() && !IsSeparator(Text[i])) ++i;
    // Only separators were left, so there is no last word to record.
    if (i == start) break;
    String word = ExpandLigaturesW(Text.data() + start, static_cast<int32_t>(i - start), locale);
    // An ANSI dictionary holds what the code page can: the word as it will be stored.
    if (!FWideDictionary) word = AnsiToUnicode(UnicodeToAnsi(word));
    // Every occurrence counts separately: a word found three times arrives here three times, and
    // the buffer adds up the changes. The tree is not touched before ApplyScan.
    FKeywordBuffer.ChangeWordFrequencyW(word, RecordNo, mask, ColumnNo, d);
  }
}

void TDozFulltextIndex::ScanEntry(const TDozBlobData& Entry, int32_t RecordNo, int16_t d) {
  if (!IncludesColumn(static_cast<int16_t>(Entry.FieldNo))) return;
  const auto column = static_cast<int16_t>(Entry.FieldNo);
  if (!Entry.AnsiData.empty()) ScanText(AnsiToUnicode(Entry.AnsiData), column, RecordNo, d);
  if (!Entry.WideData.empty()) ScanText(Entry.WideData, column, RecordNo, d);
}

void TDozFulltextIndex::InsertStrings(const TDozBlobDataList& Strings, int32_t RecordNo) {
  for (const auto& entry : Strings) ScanEntry(entry, RecordNo, +1);
}

void TDozFulltextIndex::RemoveStrings(const TDozBlobDataList& Strings, int32_t RecordNo) {
  for (const auto& entry : Strings) ScanEntry(entry, RecordNo, -1);
}

void TDozFulltextIndex::UpdateStrings(const TDozBlobDataList& OrigStrings,
                                      const TDozBlobDataList& NewStrings, int32_t RecordNo) {
  int32_t highest = 0;
  for (const auto& e : OrigStrings) highest = std::max(highest, e.FieldNo);
  for (const auto& e : NewStrings) highest = std::max(highest, e.FieldNo);
  auto firstOf = [](const TDozBlobDataList& list, int32_t column) -> const TDozBlobData* {
    for (const auto& e : list)
      if (e.FieldNo == column) return &e;
    return nullptr;
  };
  // Old and new text of one column are scanned directly after each other, because the buffer nets
  // changes for one column at a time. Removing all columns first would leave unchanged words
  // marked as changed. Only the first entry of a column in each list is used.
  for (int32_t column = 1; column <= highest; ++column) {
    if (!IncludesColumn(static_cast<int16_t>(column))) continue;
    if (const auto* e = firstOf(OrigStrings, column)) ScanEntry(*e, RecordNo, -1);
    if (const auto* e = firstOf(NewStrings, column)) ScanEntry(*e, RecordNo, +1);
  }
}

// ---- items ----

int32_t TDozFulltextIndex::ItemFrequency(const std::vector<uint8_t>& Item) const {
  if (FrequencyBytes() == 1) return Item[kFtItemFrequencyOffset];
  return Item[kFtItemFrequencyOffset] | (Item[kFtItemFrequencyOffset + 1] << 8);
}

uint64_t TDozFulltextIndex::ItemMask(const std::vector<uint8_t>& Item) const {
  // Without stored columns every bit is set, so an item passes any non-zero column mask.
  if (FTableLevel < 6) return ~uint64_t{0};
  uint64_t mask = 0;
  const int32_t at = kFtItemFrequencyOffset + FrequencyBytes();
  // The lowest byte comes first. The byte is widened before the shift, which can reach 56 bits.
  for (int32_t b = 0; b < MaskBytes(); ++b) mask |= uint64_t{Item[at + b]} << (8 * b);
  return mask;
}

bool TDozFulltextIndex::FindItem(int32_t WordId, int32_t RecordRef, std::vector<uint8_t>& Item) {
  RequireOpen();
  std::vector<uint8_t> key(static_cast<size_t>(ItemSize()), 0);
  WriteInt32At(key.data() + kFtItemRecordRefOffset, RecordRef);
  WriteInt32At(key.data() + kFtItemWordIdOffset, WordId);
  Item.assign(key.size(), 0);
  if (FTree->Find(key.data(), Item.data(), ItemSize()) != kTreeItemFound) return false;
  // Only the word id is confirmed. The item found may belong to another record, so a caller that
  // needs this very record must compare the reference, as ApplyWord does.
  return ReadInt32At(Item.data() + kFtItemWordIdOffset) == WordId;
}

void TDozFulltextIndex::ApplyWord(TKeywordBuffer::TKeywordNode& Node) {
  int32_t wordId = LookupWord(Node.FWordW);
  if (wordId == 0) {
    // Id 0 means the dictionary lacks the word. Without automatic insertion its changes are
    // dropped.
    if (!FAutoInsert) return;
    wordId = FDictionaryAccessor->Append(Node.FWordW);
  }
  const int32_t size = ItemSize();
  const int32_t fBytes = FrequencyBytes();
  const int32_t cBytes = MaskBytes();
  std::vector<uint8_t> item;
  // Oldest first: a record can have two entries of one word (removed, another record touched,
  // added again), and each entry is a change of what the ones before it left.
  std::vector<int32_t> chain;
  for (int32_t i = Node.FLastReference; i >= 0; i = FKeywordBuffer.Reference(i).Previous)
    chain.push_back(i);
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    const TKeywordBuffer::TReference& ref = FKeywordBuffer.Reference(*at);
    // The changes cancelled out, for instance when an update kept the word in its column, so the
    // stored item can stay.
    if (ref.Changed == 0) continue;
    int32_t oldFrequency = 0;
    uint64_t oldMask = 0;
    if (FindItem(wordId, ref.RecordRef, item) &&
        ReadInt32At(item.data() + kFtItemRecordRefOffset) == ref.RecordRef) {
      oldFrequency = ItemFrequency(item);
      if (FTableLevel < 6) oldFrequency = std::min(oldFrequency, 255);
      oldMask = ItemMask(item);
      // The item is taken out and written anew with its changed frequency and mask. If the
      // frequency falls to zero or less, the deletion alone remains.
      FTree->Delete(item.data());
    }
    const int32_t frequency = oldFrequency + ref.FrequencyChange;
    if (frequency <= 0) continue;
    // Changed bits are taken from Present, the others from the stored item. Old mask 0101 with
    // Changed 0011 and Present 0010 gives 0100 | 0010 = 0110.
    const uint64_t mask = (oldMask & ~ref.Changed) | (ref.Present & ref.Changed);
    std::vector<uint8_t> out(static_cast<size_t>(size), 0);
    WriteInt32At(out.data() + kFtItemRecordRefOffset, ref.RecordRef);
    WriteInt32At(out.data() + kFtItemWordIdOffset, wordId);
    // The frequency saturates at what its field holds: in a one-byte field 250 + 10 is stored as
    // 255, and later removals count down from there.
    const int32_t limited = std::min(frequency, fBytes == 1 && FTableLevel >= 6 ? 255 : 32767);
    out[kFtItemFrequencyOffset] = static_cast<uint8_t>(limited & 0xFF);
    if (fBytes == 2) out[kFtItemFrequencyOffset + 1] = static_cast<uint8_t>(limited >> 8);
    for (int32_t b = 0; b < cBytes; ++b)
      out[kFtItemFrequencyOffset + fBytes + b] = static_cast<uint8_t>(mask >> (8 * b));
    FTree->Insert(out.data(), size);
  }
}

void TDozFulltextIndex::ApplyScan(const TDozProgressFunc2& ProgressFunc, void* ProgressParam,
                                  int32_t ProgressFrom, int32_t ProgressTo, int32_t ProgressTotal) {
  // Without collected words the dictionary is not locked at all.
  if (FKeywordBuffer.NodeCount() == 0) return;
  RequireOpen();
  if (!FDictionaryAccessor || !FDictionaryAccessor->BeginWrite())
    throw EDozEngine(9999, {String(u"Full-text dictionary cannot be locked for writing")});
  // Releases the dictionary when the function is left, also by an exception from ApplyWord. It is
  // created only after BeginWrite succeeded, so EndWrite is never called without it.
  struct Unlock {
    IDozFtDictionary* d;
    ~Unlock() { d->EndWrite(); }
  } unlock{FDictionaryAccessor.get()};
  const int32_t total = FKeywordBuffer.NodeCount();
  int32_t done = 0;
  FKeywordBuffer.ForEach([&](TKeywordBuffer::TKeywordNode& node) {
    ApplyWord(node);
    ++done;
    // Reports after each hundred words, scaled to the caller's range: from 0 to 50 with 400 words,
    // the 200th reports 25. The product is formed in 64 bits, as range times words can exceed 32.
    if (ProgressFunc && done % 100 == 0)
      ProgressFunc(ProgressFrom + static_cast<int32_t>(int64_t{ProgressTo - ProgressFrom} * done /
                                                       total),
                   ProgressTotal, ProgressParam);
  });
  // Comes after the walk, since ApplyWord reads both the nodes and their references.
  FKeywordBuffer.Reset();
}

// ---- dictionary ----

int32_t TDozFulltextIndex::LookupWord(const String& Word) {
  if (!FDictionaryAccessor) return 0;
  const int32_t maxLength = FDictionaryAccessor->MaxLength();
  // The dictionary keeps at most MaxLength characters, so a longer word is sought in its cut form;
  // otherwise it would never be found and be appended again and again. A MaxLength of 0 means no
  // limit.
  const String sought =
      maxLength > 0 && static_cast<int32_t>(Word.size()) > maxLength ? Word.substr(0, maxLength)
                                                                     : Word;
  const uint32_t locale = FDictionaryAccessor->LocaleId();
  const TStrCmpOptions options = FDictionaryAccessor->CompareOptions();
  TDozFtDictEntry entry;
  for (bool found = FDictionaryAccessor->Seek(sought, 0, entry); found;
       found = FDictionaryAccessor->Next(entry)) {
    const int c = CollateCompareW(entry.Word.data(), sought.data(),
                                  static_cast<int32_t>(entry.Word.size()), options, locale,
                                  static_cast<int32_t>(sought.size()));
    if (c != 0) break;  // past the entries of the same key
    // Entries can be equal by collation yet differ in length. Such an entry passes the test above
    // but is not the word, so the search goes on to the next one.
    if (FKeywordBuffer.CompareWords(entry.Word, sought) == 0) return entry.RecordId;
  }
  return 0;
}

int32_t TDozFulltextIndex::FindWord(const String& Pattern, String& Word, int32_t& RecNo) {
  int32_t wordId = 0;
  return FindWordId(Pattern, Word, RecNo, wordId);
}

int32_t TDozFulltextIndex::FindWordId(const String& Pattern, String& Word, int32_t& RecNo,
                                      int32_t& WordId) {
  WordId = 0;
  if (!FDictionaryAccessor) return 0;
  const size_t wild = Pattern.find_first_of(u"*?");
  // Only the part before the first wildcard can narrow the range: for "ab*c" this is "ab".
  const String prefix = wild == String::npos ? Pattern : Pattern.substr(0, wild);
  if (Word.empty()) Word = prefix;
  // Word and RecNo are both input and result. Passing them back unchanged continues the search:
  // after a hit at record 17 the seek starts at the same word with 18. For a first call Word is
  // empty and RecNo 0, which starts at the prefix with 1.
  RecNo = RecNo > 0 ? RecNo + 1 : 1;
  const int32_t maxLength = FDictionaryAccessor->MaxLength();
  String upper = prefix;
  // The zero character marks the end of the prefix. A prefix that already fills MaxLength gets
  // none, as no stored word can go beyond it.
  if (maxLength <= 0 || static_cast<int32_t>(prefix.size()) < maxLength) upper += u'\0';
  const uint32_t locale = FDictionaryAccessor->LocaleId();
  const TStrCmpOptions options = FDictionaryAccessor->CompareOptions();
  // Stored words are cut to MaxLength, so the pattern is cut too: with a limit of 4, "house" has
  // to match the entry "hous".
  const String pattern = maxLength > 0 && static_cast<int32_t>(Pattern.size()) > maxLength
                             ? Pattern.substr(0, maxLength)
                             : Pattern;
  TDozFtDictEntry entry;
  for (bool found = FDictionaryAccessor->Seek(Word, RecNo, entry); found;
       found = FDictionaryAccessor->Next(entry)) {
    const int c = CollateCompareW(entry.Word.data(), upper.data(),
                                  static_cast<int32_t>(entry.Word.size()), options, locale,
                                  static_cast<int32_t>(upper.size()));
    if (c > 0) break;  // the upper entry's record reference is the largest there is
    // The position moves on for entries that fail the pattern as well, so after a return of 0 it
    // stands at the last entry examined.
    Word = entry.Word;
    RecNo = entry.RecordRef;
    if (StrMatchesW(entry.Word.data(), pattern.data(), static_cast<int32_t>(entry.Word.size()),
                    u'\0', u'*', u'?', options, locale, static_cast<int32_t>(pattern.size()))) {
      // RecordId is what the index items store as word id, while the returned RecordRef is the
      // entry's place in the dictionary, needed to continue. The two must not be exchanged.
      WordId = entry.RecordId;
      return entry.RecordRef;
    }
  }
  return 0;
}

}  // namespace doz
