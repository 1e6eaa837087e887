// DozBaseTable: the index slots of a table — index objects from the stored name list, from the
// keys and the record-id and link columns, and on request; names, finding an index for an order,
// creating, removing and rebuilding, and the name list stored in the data file.
#include "engine/storage/DozBaseTable.h"

#include "engine/storage/DozHeapDataFile.h"
#include "engine/storage/DozIndexFile.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"

namespace doz {

namespace {

// Keeps the index objects of a table in numbered slots and carries them from setup through record
// writes to rebuilding and removal. Setup makes slots from the stored name list, then adds or
// shares slots for keys, record id, link columns and foreign keys. A record write computes one
// entry per index from the record buffer and the index's definition, in work entries that belong
// to the index. Bulk loads put indexes off in a list and build them afterwards in one go. Most
// steps return a negative code on failure, while setup throws; loops over slots have to expect
// empty ones.
bool HasIndexFileExtension(const String& Name, bool FullText) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  if (FullText) return CompareTextFolded(ext, u".ift") == 0 || CompareTextFolded(ext, u".tdbf") == 0;
  return CompareTextFolded(ext, u".ind") == 0 || CompareTextFolded(ext, u".tdbi") == 0;
}

// The directory part is kept, so a name stored with a path still differs from the same base name
// elsewhere.
String WithoutExtension(const String& Name) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir + base;
}

// Slot k of the relation is entry k + 1 (slot -1 is entry 0).
size_t SlotEntry(TDozIndexNo IndexNo) { return static_cast<size_t>(IndexNo + 1); }

// The most bytes of entries a put-off index gathers: what one sorting batch of a build holds.
constexpr size_t kMaxGatheredEntryBytes = 40 << 20;

// Serves both lists of put-off indexes, FDeferredIndexes and FFillIndexes. The lists are short and
// mostly empty, so a linear search behind an empty test is enough.
bool IsDeferred(const std::vector<TDozIndexNo>& Deferred, TDozIndexNo IndexNo) {
  return !Deferred.empty() && std::find(Deferred.begin(), Deferred.end(), IndexNo) != Deferred.end();
}

}  // namespace


// Deleting needs the complete type, which DozIndexFile.h supplies here; deleting through a mere
// forward declaration would not run the destructor properly.
void TDozIndexFileDeleter::operator()(TDozIndexFile* IndexFile) const { delete IndexFile; }

namespace {
// The entry lives in the index object's own work buffer, so it holds only until the next use of
// the same number: AddKey, DeleteKey and GatherEntries all overwrite entry 0. Code that needs two
// entries at once uses 0 and 1.
TDozLongIndexInfo& WorkEntry(TDozIndexFile& Index, int32_t No) {
  return *reinterpret_cast<TDozLongIndexInfo*>(Index.GetWorkInfo(No));
}
}  // namespace

bool TDozBaseTable::IndexIsOpen(TDozIndexNo IndexNo) {
  TDozIndexFile* index = GetIndexFile(IndexNo);
  return index && index->IsOpen;
}

// An empty or out-of-range slot gives an empty string, so error paths can ask for a name without
// checking the slot first.
String TDozBaseTable::IndexFileName(TDozIndexNo IndexNo) {
  TDozIndexFile* index = GetIndexFile(IndexNo);
  return index ? index->FileName() : String();
}

String TDozBaseTable::IndexSlotName(TDozIndexNo IndexNo) {
  TDozIndexFile* index = GetIndexFile(IndexNo);
  return index ? index->Name() : String();
}

// Runs over the whole array, slot -1 included, and closes each index before its object is
// destroyed.
void TDozBaseTable::EntladeIndex() {
  for (auto& index : FIndexFiles) {
    if (!index) continue;
    index->Close(false);
    index.reset();
  }
  // With -1 here the loops from 0 to FLastIndexNo run no step until a new index is placed.
  FLastIndexNo = -1;
}

// Stops at the first index that fails and returns -3; the slots behind it are then not flushed.
// Closed indexes are passed over, not opened.
int16_t TDozBaseTable::FlushIndexes(bool UpdateDirs) {
  for (auto& index : FIndexFiles) {
    if (!index || !index->IsOpen) continue;
    if (index->Flush() < 0) return -3;
    if (UpdateDirs) index->UpdateDir();
  }
  return 0;
}

void TDozBaseTable::UndoIndexes() {
  for (auto& index : FIndexFiles)
    if (index && index->IsOpen) index->Undo();
}

// Unlike FlushIndexes this opens closed indexes first; one that cannot be opened is left out
// without an error return.
void TDozBaseTable::UpdateIndexes() {
  for (int16_t i = 0; i <= FLastIndexNo; ++i)
    if (GetIndexFile(static_cast<TDozIndexNo>(i)) && CheckIndexOpen(static_cast<TDozIndexNo>(i), false))
      GetIndexFile(static_cast<TDozIndexNo>(i))->Update();
}

// Works in two passes around InitSystemIndexes. The first opens the slots whose file already
// exists, the second opens the automatic indexes, including slots InitSystemIndexes has just made.
// A failed open in the first pass is not fatal by itself; in the second it throws.
void TDozBaseTable::OpenIndexesAtSetup(bool Force) {
  TdwFileSystem* fs = GetIndexFileSystem(tikUser);
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i));
    if (!index || !fs) continue;
    if (!fs->FileExists(index->FileName())) continue;
    CheckIndexOpen(static_cast<TDozIndexNo>(i), true);
  }
  // Comes after the first pass because the search for a shareable index skips slots without a
  // definition, and slots made from stored names start without one.
  InitSystemIndexes();
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i));
    if (!index || !index->IsAutomatic() || index->IsOpen) continue;
    if (OpenIndex(static_cast<TDozIndexNo>(i)) < 0) {
      // With Force, a failing id index is replaced by the record-id index and setup goes on. With
      // FInrIndexNo 1 and FIdIndexNo 2, a failure at slot 2 leaves both numbers at 1.
      if (i == FIdIndexNo && Force) {
        FIdIndexNo = FInrIndexNo;
        continue;
      }
      throw CreateRecordedError();
    }
  }
}

int16_t TDozBaseTable::InitIndex(const String& IndexName, const TDozSortDef& IndexDef) {
  return InitIndexObject(IndexName, &IndexDef);
}

// Makes the index object, configures it and only then puts it into a slot, so a failure on the way
// leaves the slots as they were. The definition is cloned and the caller keeps its own; a null
// definition gives an index without one, as for stored names. Returns the slot or a negative code.
int16_t TDozBaseTable::InitIndexObject(const String& IndexName, const TDozSortDef* IndexDef) {
  std::unique_ptr<TDozSortDef> clone;
  if (IndexDef) {
    clone.reset(static_cast<TDozSortDef*>(IndexDef->Clone().release()));
    if (clone->IsCalculated && clone->Calculation()) {
      // A calculated index has its one level derived from the expression: once prepared, the
      // result type sets kind and size. A result of 4 data bytes gives LevelCount 1 with
      // Items[0].Size 4 and FieldNo 0. Exceptions become a return code here, since callers test
      // the slot number.
      try {
        clone->Calculation()->Prepare(FRltnIdx, TDozPrepareOptions());
        if (!ForceIndexResultType(*clone->Calculation())) throw CreateRecordedError();
        const TDozDataType* result = clone->Calculation()->ResultType();
        clone->LevelCount = 1;
        clone->Items[0].Kind = static_cast<int8_t>(result->ColumnType());
        clone->Items[0].FieldNo = 0;
        clone->Items[0].Size = static_cast<int16_t>(result->DataSize());
      } catch (const EDozEngine& E) {
        return Caught(E);
      }
    }
    // Has to follow the level changes above, as the size is computed from the levels;
    // CheckUniqueKeys later copies entries by it.
    clone->SetSize(CalcIndexInfoSize(*clone, FLevel));
  }
  const int16_t slot = FindFreeIndexNo();
  // 255 is how FindFreeIndexNo reports that no slot is free; it is not a slot number.
  if (slot == 255) return Fail(67);
  const TDozIndexKind kind = GetIndexKind(IndexName);
  TdwFileSystem* fs = GetIndexFileSystem(kind);
  auto storage = std::make_unique<TDozClientStorage>(GetPageManager(), nullptr,
                                                     FServices.SessionHdl(), fs);
  auto index = std::make_unique<TDozIndexFile>(FServices, FLevel, std::move(storage));
  index->SetEncryption(FLevel >= 6 ? FCryptor.Encryption() : nullptr);
  index->SetName(IndexName);
  index->SetKind(kind);
  index->SetFileName(CalcIndexFileName(IndexName));
  // Temporary indexes stay writable on a read-only table.
  index->SetReadOnly(GetReadOnly() && kind != tikTemporary);
  index->SetExclusive(GetExclusive());
  index->SetCompareFunction(IndexCompareFunction());
  index->SetDirectCompare(IndexCompareDirect());
  // The callback holds this table's pointer, which is valid because the table's slots own the
  // index. Errors of the index file thereby end up as the table's last error.
  index->SetOnError([this](int16_t Code, std::span<const FormatArg> Args) {
    return FServices.SetLastError(Code, Args);
  });
  if (clone) {
    clone->SetName(IndexName);
    // Ownership of the clone passes to the index. The refusal comes back as a negative code while
    // Fail takes the positive one, hence the change of sign.
    const int16_t taken = index->SetIndexDefinition(std::move(clone));
    if (taken < 0) return Fail(static_cast<int16_t>(-taken));
  }
  // The slot's pointer has its own deleter type, so the object is released from the local pointer
  // and handed over raw.
  FIndexFiles[SlotEntry(static_cast<TDozIndexNo>(slot))].reset(index.release());
  // FLastIndexNo is the upper bound of the slot loops; filling a gap below it leaves it unchanged.
  if (slot > FLastIndexNo) FLastIndexNo = slot;
  return slot;
}

// Every refusal that can be found without building is made before the write lock is taken: rights,
// a free slot, the definition, clashing names and files, and room in the name list. Under the lock
// the slot is made, the file built and checked, and the name stored. Returns the new slot or a
// negative code.
int16_t TDozBaseTable::NewIndex(const String& IndexName, const TDozSortDef& IndexDef,
                                int32_t Capacity, const TDozProgressFunc& ProgFun) {
  const TDozIndexKind kind = GetIndexKind(IndexName);
  // Temporary indexes need no right to indexes, so a search can create one for a user who may not
  // add permanent ones.
  if (kind != tikTemporary && (FRights & kRightsIndexes) == 0) return Fail(149, {IndexName});
  // The second search is needed because dropping obsolete indexes may succeed without leaving a
  // free slot.
  if (FindFreeIndexNo() == 255 && (!DropObsoleteIndexes() || FindFreeIndexNo() == 255))
    return Fail(67);
  // The check gets a copy, and that same copy is what is built below; the caller's definition is
  // not touched.
  TDozSortDef def(IndexDef);
  if (!CheckIndexDefinition(def)) return -9999;
  for (int16_t i = 0; i <= FLastIndexNo; ++i)
    if (TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i)))
      if (index->IsSameName(IndexName)) return Fail(23, {IndexName});
  const String fileName = CalcIndexFileName(IndexName);
  // A file of that name may exist without a slot using it; it is refused, not overwritten.
  if (TdwFileSystem* fs = GetIndexFileSystem(kind); fs && fs->FileExists(fileName))
    return Fail(22, {fileName});
  // The name list in the data file must hold the new name; refused before anything is built.
  if (kind == tikUser || kind == tikTemporary) {
    // Only user and temporary indexes count. Key and system indexes are not on the list, as
    // InitSystemIndexes derives them again from the table's definition.
    int32_t stored = 0;
    for (int16_t i = 0; i <= FLastIndexNo; ++i)
      if (TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i)))
        if (index->Kind() == tikUser || index->Kind() == tikTemporary) ++stored;
    if (stored >= kMaxIndexNames) return Fail(67);
    if (FLevel >= 5 && static_cast<int32_t>(IndexName.size()) > kMaxWideIndexNameLength)
      return Fail(176, {IndexName});
  }
  // From here on each way out has to pass EndWrite, or the table stays locked.
  const int16_t locked = BeginWrite(true);
  if (locked < 0) return locked;
  int16_t slot = InitIndexObject(IndexName, &def);
  if (slot < 0) {
    EndWrite();
    return slot;
  }
  TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(slot));
  // The mark is set before the build, so the index already counts as unique when its file is made.
  if (def.IsUnique) index->SetUnique();
  int16_t built = ErzeugeIndexFile(static_cast<TDozIndexNo>(slot), Capacity, false, ProgFun);
  // Records that hold a key twice refuse a unique index over it, as a write of the second one
  // would be refused: built, it held both, and later writes were checked against a broken index.
  if (built >= 0 && def.IsUnique && kind != tikTemporary)
    built = CheckBuiltIndexUnique(static_cast<TDozIndexNo>(slot));
  // A temporary index's file is held open from here (the build closed it) to its removal, still
  // under the write lock: another process's open takes a temporary index file that no handle
  // holds open for a dead process's and deletes it.
  if (built >= 0 && kind == tikTemporary && !CheckIndexOpen(static_cast<TDozIndexNo>(slot), true))
    built = -kNonCriticalError;  // the open's error is recorded
  // Cleans up while the lock is still held. IndexAdded has not run yet, so the stored name list
  // needs no repair.
  if (built < 0) {
    DeleteIndexFile(static_cast<TDozIndexNo>(slot));
    EndWrite();
    return built;
  }
  // Has to come before the flush or sync below, because it writes the name list that goes to disk
  // with the new file.
  IndexAdded();
  // The new file and the name list that names it reach the disk together; a failure is
  // reported by the next write lock. A table whose syncs are deferred syncs both at their end.
  if (kind != tikTemporary && FSyncDeferred) {
    // Here the files are only flushed; the flag remembers that the directory, which gained an
    // entry, still has to be synced.
    FlushFiles(false);
    FUnsyncedDirectory = true;
  } else if (kind != tikTemporary) {
    SyncFilesAndDirectory();
  }
  EndWrite();
  return slot;
}

// The base class is told first, on read-only tables too; the stored name list and the count in the
// lock file follow only for writable ones. A failure to write the count is recorded and does not
// undo the index.
void TDozBaseTable::IndexAdded() {
  TDozRelation::IndexAdded();
  if (GetReadOnly()) return;
  WriteIndNames();
  if (TDozLockFile* lockFile = FLocking.LockFile()) {
    try {
      // The unlock thread reaches the lock file too, but only inside the locking section.
      TDozTableLocking::MutexGuard section(FLocking);
      // The count is taken from the list WriteIndNames has just filled, so it includes full-text
      // names: three user indexes and one full-text index give 4.
      lockFile->WriteIndexCount(static_cast<int16_t>(FDataFile->IndexNames().Count()));
    } catch (const EDozEngine& E) {
      Caught(E);
    }
  }
}

// Builds the list anew from the slots instead of editing it, so adding, removing and renaming all
// use the same call once the slots are right. A user index named Orders is stored as Orders, a
// full-text index Notes with an .ift file as Notes.ift. Without a data file there is nothing to
// store and the result is 0.
int16_t TDozBaseTable::WriteIndNames(bool) {
  if (!FDataFile) return 0;
  TStringList& names = FDataFile->IndexNames();
  names.Clear();
  for (int16_t i = 0; i <= FLastIndexNo; ++i)
    if (TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i)))
      if (index->Kind() == tikUser || index->Kind() == tikTemporary) names.Add(index->Name());
  // Full-text indexes follow under their file extension, which tells them apart when read.
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no)
    if (TDozFulltextIndex* index = GetFullTextIndex(no)) {
      String dir, base, ext;
      SplitFileName(index->FileName(), dir, base, ext);
      names.Add(index->Name() + ext);
    }
  return FDataFile->WriteIndexNames();
}

// Makes a slot without a definition for each stored user or temporary index not yet known. Key and
// system names are skipped, since InitSystemIndexes makes those slots itself. With the stored
// names A.ind and A, the first becomes A and gets a slot; the second is then known and gets none.
void TDozBaseTable::LoadIndexNames() {
  TStringList& names = FDataFile->IndexNames();
  for (int32_t k = 0; k < names.Count(); ++k) {
    const String stored = names[k];
    if (HasIndexFileExtension(stored, true)) continue;  // full-text indexes are not kept here
    const TDozIndexKind kind = GetIndexKind(stored);
    if (kind != tikUser && kind != tikTemporary) continue;
    const String name = HasIndexFileExtension(stored, false) ? WithoutExtension(stored) : stored;
    bool known = false;
    for (int16_t i = 0; i <= FLastIndexNo && !known; ++i)
      if (TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i)))
        known = index->IsSameName(name);
    if (known) continue;
    // The list in memory takes over the name without extension, matching the slot's name.
    names.SetStrings(k, name);
    InitIndexObject(name, nullptr);
  }
}

// Looks for an index by name, then by definition, and creates one only if both fail. A match by
// name wins without its definition being compared. The returned slot is always filled, as a
// failure throws; InitSystemIndexes relies on that and uses the index unchecked.
TDozIndexNo TDozBaseTable::FindOrInitIndex(const String& Name, const TDozSortDef& Def, bool ForKey) {
  for (int16_t i = 0; i <= FLastIndexNo; ++i)
    if (TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i)))
      if (index->IsSameName(Name)) return static_cast<TDozIndexNo>(i);
  bool reverse = false;
  if (ForKey) {
    // A key's index is what refuses its duplicates: it is shared only with another key of
    // exactly its columns. An index that merely covers it is unique over more columns, and a
    // user index may be dropped with the key unaware (the key then took duplicates).
    for (int16_t i = 0; i <= FLastIndexNo; ++i) {
      TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i));
      if (index && index->IsAutomatic() && index->IndexDef() &&
          index->IndexDef()->Equals(Def, false, reverse))
        return static_cast<TDozIndexNo>(i);
    }
  } else {
    // Without the exact option a covering index is enough: an order over column A can use an index
    // over A and B. Closed indexes are not opened for this, and a reversed order does not count as
    // a match.
    const TDozSortNo found =
        FindIndex(Def, TDozIndexFindOptions{tifoNoOpen, tifoNoReverse}, reverse);
    if (found >= 0 && found < kNativeSortNo) return static_cast<TDozIndexNo>(found);
  }
  const int16_t slot = InitIndexObject(Name, &Def);
  if (slot < 0) throw CreateRecordedError();
  return static_cast<TDozIndexNo>(slot);
}

// Assigns the slots that follow from the table's definition. Keys come first, so that the
// record-id, link and foreign-key orders can share a key's index instead of getting their own. The
// three slot numbers are reset at the start, and -1 afterwards means there is no such index. A
// repeated run finds the existing slots again by name or definition.
void TDozBaseTable::InitSystemIndexes() {
  FPrimIndexNo = -1;
  FInrIndexNo = -1;
  FIdIndexNo = -1;
  for (int32_t k = 0; k < FKeyDefs.Count(); ++k) {
    TDozCandidateKeyDef* key = FKeyDefs.GetItem(k);
    // The number is the key's position among all keys, not among the unnamed ones: an unnamed
    // primary key at 0 and an unnamed unique key at 1 become sys_Primary and sys_Unique1.
    if (key->Name().empty())
      key->SetName(key->IsPrimaryKey() ? String(u"sys_Primary")
                                       : u"sys_Unique" + rtl::FromUtf8(std::to_string(k)));
    if (!key->IndexDef()) continue;
    const TDozIndexNo no = FindOrInitIndex(key->Name(), *key->IndexDef(), true);
    TDozIndexFile* index = GetIndexFile(no);
    // The mark is set on every run, also on a slot that was found rather than made, since a slot
    // from FindOrInitIndex may not carry it yet.
    if (key->IsPrimaryKey()) {
      FPrimIndexNo = no;
      index->SetPrimary();
    } else {
      index->SetUnique();
    }
  }
  if (FRecordIdFieldNo > 0) {
    // Type -1 is the record-id order and -2 the id order, the latter only if the table has an id
    // expression.
    if (auto def = BuildSysIndexDef(-1)) FInrIndexNo = FindOrInitIndex(GetSysIndexName(-1), *def);
    if (!GetIdIndexExpression().empty()) {
      if (auto def = BuildSysIndexDef(-2)) FIdIndexNo = FindOrInitIndex(GetSysIndexName(-2), *def);
    }
    // Without an id index of its own the table identifies records by the primary key, or failing
    // that by the record id. With the primary key in slot 0 and the record id in slot 1 this gives
    // 0; without a primary key it gives 1.
    if (FIdIndexNo < 0) FIdIndexNo = FPrimIndexNo >= 0 ? FPrimIndexNo : FInrIndexNo;
  }
  // The types are numbered without gaps, so the first one without a definition ends the search:
  // with two link columns, types 1 and 2 get slots and 3 stops the loop.
  for (int16_t n = 1; n <= 9; ++n) {
    auto def = BuildSysIndexDef(n);
    if (!def) break;
    FindOrInitIndex(GetSysIndexName(n), *def);
  }
  for (int32_t k = 0; k < FForeignKeyDefs.Count(); ++k) {
    TDozForeignKeyDef* fk = FForeignKeyDefs.GetItem(k);
    std::unique_ptr<TDozSortDef> def;
    // A foreign key whose columns give no index definition is passed over and does not stop setup.
    if (CalcIndexDefinition(fk->ColumnNamesDoz(), false, def) < 0 || !def) continue;
    FindOrInitIndex(u"sys_FK" + fk->Name(), *def);
  }
}

// Returns the first slot in slot order whose definition fits, or -1. Reverse is set when the order
// is met only by walking that index backwards. With tifoExact the definitions have to be equal,
// otherwise the index may cover the requested one.
TDozSortNo TDozBaseTable::FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                                    bool& Reverse) {
  Reverse = false;
  if (Options.Contains(tifoIncludeSpecial) &&
      TDozRelation::FindIndex(IndexDef, Options, Reverse) == kNativeSortNo)
    return -1;
  // The base class call may have changed the output, so it is cleared again before the slots are
  // searched.
  Reverse = false;
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    TDozIndexFile* index = GetIndexFile(static_cast<TDozIndexNo>(i));
    if (!index) continue;
    // A slot made from a stored name has no definition at first, so it is opened before being
    // compared. If there is still none afterwards, the slot is skipped.
    if (!Options.Contains(tifoNoOpen) && !index->IsOpen)
      CheckIndexOpen(static_cast<TDozIndexNo>(i), true);
    const TDozSortDef* def = index->IndexDef();
    if (!def) continue;
    // A local flag keeps a failed comparison from leaving its value in the caller's Reverse.
    bool reverse = false;
    const bool match = Options.Contains(tifoExact)
                           ? def->Equals(IndexDef, !Options.Contains(tifoNoReverse), reverse)
                           : def->Covers(IndexDef, !Options.Contains(tifoNoReverse), reverse);
    if (match) {
      Reverse = reverse;
      return i;
    }
  }
  // The last resort is a temporary index in exactly the requested order, which is why Reverse
  // stays false. Read-only tables and a negative record count rule it out.
  if (Options.Contains(tifoCreate) && !GetReadOnly() && GetRecordCount() >= 0) {
    const int16_t created =
        CreateTempIndex(std::unique_ptr<TDozSortDef>(new TDozSortDef(IndexDef)));
    return created >= 0 ? created : -1;
  }
  return -1;
}

// A system name stands for a role, and the role may be filled by an index of another name, since
// FindOrInitIndex shares indexes. Without an id expression but with a primary key, the name of
// type -2 gives the primary index's name. Roles that nothing fills give an empty string; user
// names come back unchanged.
String TDozBaseTable::GetRealIndexName(const String& IndexName) {
  // GetIndexFile accepts slot -1, while here -1 means that there is no such index, so the sign is
  // tested too.
  auto nameOf = [this](TDozIndexNo No) {
    TDozIndexFile* index = GetIndexFile(No);
    return No >= 0 && index ? index->Name() : String();
  };
  switch (GetIndexKind(IndexName)) {
    case tikAdl: {
      const int16_t type = SysIndexTypeOfName(IndexName);
      if (type == -3) return nameOf(FPrimIndexNo);
      if (type == -2) return nameOf(FIdIndexNo);
      if (type == -1) return nameOf(FInrIndexNo);
      if (type >= 1 && type <= 9) {
        auto def = BuildSysIndexDef(type);
        if (!def) return String();
        bool reverse = false;
        const TDozSortNo no = FindIndex(*def, TDozIndexFindOptions{tifoNoOpen}, reverse);
        return no >= 0 ? nameOf(static_cast<TDozIndexNo>(no)) : String();
      }
      return String();
    }
    case tikConstraint:
      return CompareTextFolded(IndexName, u"sys_Primary") == 0 ? nameOf(FPrimIndexNo) : String();
    default:
      return IndexName;
  }
}

// Meant to run before the record is written: it looks in each unique index for the same key under
// another record number. Deferred indexes are skipped, as they lack the new records until they are
// built. Any other index that cannot be opened refuses the write with error 95, even if it is not
// unique.
int16_t TDozBaseTable::CheckUniqueKeys(const uint8_t* RecBuffer, int32_t RecNo) {
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    const TDozIndexNo no = static_cast<TDozIndexNo>(i);
    TDozIndexFile* index = GetIndexFile(no);
    if (!index || IsDeferred(FDeferredIndexes, no)) continue;
    if (!CheckIndexOpen(no, true)) return Fail(95, {index->Name()});
    if (!index->MustBeUnique()) continue;
    const TDozSortDef& def = *index->IndexDef();
    TDozLongIndexInfo& probe = WorkEntry(*index, 0);
    TDozLongIndexInfo& own = WorkEntry(*index, 1);
    const int16_t keyLength = CalcIndexInfo(RecBuffer, def, RecNo, probe);
    if (keyLength < 0) return keyLength;
    // The search overwrites the probe with the entry it finds, so a copy of the computed entry is
    // kept to compare with.
    CopyIndexInfo(&own, &probe, def.Size());
    // Record number 0 lies before any real one, so the search is for the key itself and not for
    // this record's entry. For record 7, a found entry with the same key from record 3 is a
    // duplicate and gives error 30; one from record 7 is the record's own.
    probe.DateiVerweis = 0;
    const int16_t found = index->Suche_Index(&probe);
    if (found == 0 && IsSameIndexInfo(probe, own, def) &&
        probe.DateiVerweis != RecNo)
      return Fail(30, {CalcIndexSpecification(def, true, false, 0, false)});
  }
  return 0;
}

// Walks the finished index in order, where equal keys are neighbours, so comparing each entry with
// the one before finds any duplicate. For the keys A, B, B the third step fails with error 30. An
// index with no entries or just one passes.
int16_t TDozBaseTable::CheckBuiltIndexUnique(TDozIndexNo IndexNo) {
  if (!CheckIndexOpen(IndexNo, false)) return -kNonCriticalError;
  TDozIndexFile* index = GetIndexFile(IndexNo);
  const TDozSortDef& def = *index->IndexDef();
  TDozLongIndexInfo previous{}, current{};
  const auto size = static_cast<size_t>(index->IndSize());
  bool first = true;
  int16_t found = index->Erster_Index(&current);
  for (; found == 0; found = index->Naechster_Index(&current)) {
    if (!first && IsSameIndexKey(previous, current, def))
      return Fail(30, {CalcIndexSpecification(def, true, false, 0, false)});
    std::memcpy(&previous, &current, size);
    first = false;
  }
  // The walk ends with -1 after the last entry, which counts as success; any other negative code
  // is a read failure and is passed on.
  return found < 0 && found != -1 ? found : 0;
}

// ---- index entries ----

int16_t TDozBaseTable::AddKey(TDozIndexNo IndexNo, const uint8_t* RecBuffer, int32_t RecNo) {
  // The slot has to be filled and its definition known; nothing is checked here. The length handed
  // to the index is that of the key plus the fixed part before it.
  TDozIndexFile* index = GetIndexFile(IndexNo);
  TDozLongIndexInfo& entry = WorkEntry(*index, 0);
  const int16_t keyLength = CalcIndexInfo(RecBuffer, *index->IndexDef(), RecNo, entry);
  if (keyLength < 0 || index->Add_Index(&entry, keyLength + kIndexInfoKeyOffset) < 0)
    return Fail(4, {index->Name()});
  return 0;
}

int16_t TDozBaseTable::DeleteKey(TDozIndexNo IndexNo, const uint8_t* RecBuffer, int32_t RecNo) {
  // The entry is computed again from the record, so the buffer has to hold the values under which
  // the record was added; changed values would lead to a different entry.
  TDozIndexFile* index = GetIndexFile(IndexNo);
  TDozLongIndexInfo& entry = WorkEntry(*index, 0);
  if (CalcIndexInfo(RecBuffer, *index->IndexDef(), RecNo, entry) < 0 ||
      index->Loesche_Index(&entry) < 0)
    return Fail(5, {index->Name()});
  return 0;
}

// Adds the record to each index that is not put off and can be opened. If one fails, the entries
// already made are taken back, so that no index keeps an entry for a record whose write failed.
int16_t TDozBaseTable::AddRecordToIndexes(const uint8_t* RecBuffer, int32_t RecNo) {
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    const TDozIndexNo no = static_cast<TDozIndexNo>(i);
    if (!GetIndexFile(no) || IsDeferred(FDeferredIndexes, no) || IsDeferred(FFillIndexes, no) ||
        !CheckIndexOpen(no, false))
      continue;
    const int16_t result = AddKey(no, RecBuffer, RecNo);
    if (result < 0) {
      // A failure at slot 2 takes the entries back from slots 0 and 1.
      for (int16_t k = 0; k < i; ++k) {
        const TDozIndexNo done = static_cast<TDozIndexNo>(k);
        if (GetIndexFile(done) && GetIndexFile(done)->IsOpen) DeleteKey(done, RecBuffer, RecNo);
      }
      // Recorded again because the DeleteKey calls may have replaced the error that started this.
      FServices.SetLastError(4, {GetIndexFile(no)->Name()});
      return result;
    }
  }
  return 0;
}

// From here on record writes leave the index out until BuildDeferredIndexes. With Gather its
// entries are collected in memory, so that the build need not read the records. A second call for
// the same index changes nothing and keeps what was gathered.
void TDozBaseTable::DeferIndex(TDozIndexNo IndexNo, bool Gather) {
  if (GetIndexFile(IndexNo) == nullptr || IsDeferred(FDeferredIndexes, IndexNo)) return;
  FDeferredIndexes.push_back(IndexNo);
  if (Gather) FGatheredEntries[IndexNo].clear();
}

// Has to see every record written while indexes are gathering, as the build takes the gathered
// entries for the whole index. Dropping an index from the map only ends its gathering; it stays
// deferred.
void TDozBaseTable::GatherEntries(const uint8_t* RecBuffer, int32_t RecNo) {
  for (auto it = FGatheredEntries.begin(); it != FGatheredEntries.end();) {
    TDozIndexFile* index = GetIndexFile(it->first);
    std::vector<uint8_t>& entries = it->second;
    TDozLongIndexInfo* entry =
        index != nullptr && index->IndexDef() != nullptr ? &WorkEntry(*index, 0) : nullptr;
    const int16_t keyLength =
        entry != nullptr ? CalcIndexInfo(RecBuffer, *index->IndexDef(), RecNo, *entry) : -1;
    const int32_t size = keyLength + kIndexInfoKeyOffset;
    // An entry that cannot be made, or more than a build's sorting batch holds: the build reads
    // the records instead.
    if (keyLength < 0 || size > UINT16_MAX ||
        entries.size() + static_cast<size_t>(size) + 2 > kMaxGatheredEntryBytes) {
      it = FGatheredEntries.erase(it);
      continue;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry);
    // Each entry is stored behind its length in two bytes, low byte first: a size of 300 becomes
    // 44 and 1. This is why sizes above UINT16_MAX are turned away above.
    entries.push_back(static_cast<uint8_t>(size & 0xFF));
    entries.push_back(static_cast<uint8_t>(size >> 8));
    entries.insert(entries.end(), bytes, bytes + size);
    ++it;
  }
}

// Builds every deferred index, going on after a failure and returning the first error. InOrder
// states that the records were written in index order; only then are the gathered entries used,
// otherwise the build reads the records.
int16_t TDozBaseTable::BuildDeferredIndexes(bool InOrder) {
  // Both lists are emptied before the first build, so the indexes no longer count as deferred
  // while they are built.
  const std::vector<TDozIndexNo> deferred = std::move(FDeferredIndexes);
  FDeferredIndexes.clear();
  std::map<TDozIndexNo, std::vector<uint8_t>> gathered;
  gathered.swap(FGatheredEntries);
  int16_t result = 0;
  for (const TDozIndexNo no : deferred) {
    const auto found = InOrder ? gathered.find(no) : gathered.end();
    size_t at = 0;
    // Hands out one gathered entry per call and returns false at the end. ItemSize comes in as the
    // room in the buffer and goes out as the entry's size. The bytes 44 and 1 give 44 + 256 = 300,
    // and the position moves on by 302. Ordered tells the build that the entries arrive sorted.
    const TDozGetIndexItemFunc entries = [&](void*, void* Buffer, int32_t& ItemSize,
                                             bool& Ordered) {
      const std::vector<uint8_t>& bytes = found->second;
      if (at + 2 > bytes.size()) return false;
      const int32_t size = bytes[at] | (bytes[at + 1] << 8);
      if (size > ItemSize || at + 2 + static_cast<size_t>(size) > bytes.size()) return false;
      std::memcpy(Buffer, bytes.data() + at + 2, static_cast<size_t>(size));
      at += 2 + static_cast<size_t>(size);
      ItemSize = size;
      Ordered = true;
      return true;
    };
    // A repair keeps the file's page size and clears whatever it holds before the build.
    const int16_t built = ErzeugeIndexFile(no, 0, true, TDozProgressFunc(),
                                           found != gathered.end() ? &entries : nullptr);
    if (built < 0 && result == 0) result = built;
  }
  return result;
}

// Starts a fill only on an empty table with no fill under way. The listed indexes are left out by
// AddRecordToIndexes and built from the records in EndAppendFill, which spares one insertion per
// record and index.
void TDozBaseTable::BeginAppendFill() {
  if (!FFillIndexes.empty() || GetRecordCount() != 0) return;
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    const TDozIndexNo no = static_cast<TDozIndexNo>(i);
    TDozIndexFile* index = GetIndexFile(no);
    // A unique index is probed by every append; one another fill or deferral holds stays so.
    if (index == nullptr || IsDeferred(FDeferredIndexes, no) || !CheckIndexOpen(no, false) ||
        index->MustBeUnique() || index->ItemCount() != 0)
      continue;
    FFillIndexes.push_back(no);
  }
}

// Builds the indexes that BeginAppendFill put off and returns the first error, still trying the
// others. Without a fill it does nothing and returns 0.
int16_t TDozBaseTable::EndAppendFill() {
  // Taken first: a write-back the build causes flushes without building again. An index whose
  // build failed stays put off, so that no flush writes the records without it.
  const std::vector<TDozIndexNo> filled = std::move(FFillIndexes);
  FFillIndexes.clear();
  int16_t result = 0;
  std::vector<TDozIndexNo> failed;
  for (const TDozIndexNo no : filled) {
    const int16_t built = ErzeugeIndexFile(no, 0, true, TDozProgressFunc(), nullptr, true);
    if (built >= 0) continue;
    failed.push_back(no);
    if (result == 0) result = built;
  }
  FFillIndexes.insert(FFillIndexes.end(), failed.begin(), failed.end());
  // The fill is over once its indexes are built: a count it put off goes into the header.
  if (!filled.empty() && FFillIndexes.empty() && !FAppendRun)
    if (auto* heap = HeapDataFile())
      if (const int16_t counted = heap->StoreDeferredRecordCount(); counted < 0 && result == 0)
        result = counted;
  return result;
}

// Replaces the index entries of a changed record, computing the new entry from RecBuffer and the
// former one from OrigRecBuffer. A failure in one index does not stop the others, and nothing is
// taken back.
int16_t TDozBaseTable::ReplaceRecordToIndexes(const uint8_t* RecBuffer,
                                              const uint8_t* OrigRecBuffer, int32_t RecordNo) {
  bool addFailed = false;
  bool deleteFailed = false;
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    const TDozIndexNo no = static_cast<TDozIndexNo>(i);
    TDozIndexFile* index = GetIndexFile(no);
    if (!index || !CheckIndexOpen(no, true)) continue;
    const TDozSortDef& def = *index->IndexDef();
    // Both entries are needed at the same time, so they use different work entries.
    TDozLongIndexInfo& fresh = WorkEntry(*index, 0);
    TDozLongIndexInfo& former = WorkEntry(*index, 1);
    const int16_t freshLength = CalcIndexInfo(RecBuffer, def, RecordNo, fresh);
    const int16_t formerLength = CalcIndexInfo(OrigRecBuffer, def, RecordNo, former);
    if (freshLength < 0 || formerLength < 0) {
      addFailed = true;
      continue;
    }
    // An unchanged key leaves the index untouched; the record number is the same, so the existing
    // entry remains right.
    if (IsSameIndexKey(fresh, former, def)) continue;
    if (index->Loesche_Index(&former) < 0) {
      FServices.SetLastError(5, {index->Name()});
      deleteFailed = true;
    }
    if (index->Add_Index(&fresh, freshLength + kIndexInfoKeyOffset) < 0) {
      FServices.SetLastError(4, {index->Name()});
      addFailed = true;
    }
  }
  // A failed addition outranks a failed deletion: if both happened the result is -4.
  return addFailed ? -4 : deleteFailed ? -5 : 0;
}


// Sets the next record id from the last entry of the record-id index, which holds the highest id
// because the index is sorted by it. If no last entry can be read, the counter stays as it is;
// exceptions are recorded and not passed on.
void TDozBaseTable::RecalcAutoInc() {
  if (FInrIndexNo < 0) return;
  try {
    CheckIndexOpen(FInrIndexNo);
    TDozIndexFile* index = GetIndexFile(FInrIndexNo);
    TDozLongIndexInfo* entry = &WorkEntry(*index, 0);
    if (index->Letzter_Index(entry) != 0) return;
    SetNextRecordId(TDozDataFile::CounterAfter(TdwMemory::ReadInt32(entry->Key, 0)));
  } catch (const EDozEngine& E) {
    Caught(E);
  }
}


// The extension is removed before the kind is judged, so Orders.ind is created as Orders. Names
// that denote key, system or temporary indexes are refused with error 176.
int16_t TDozBaseTable::CreateUserIndex(const String& IndexName, const String& IndexSpec,
                                       bool Unique, int32_t Capacity,
                                       const TDozProgressFunc& ProgFun) {
  const String name = HasIndexFileExtension(IndexName, false) ? WithoutExtension(IndexName)
                                                              : IndexName;
  if (GetIndexKind(name) != tikUser) return Fail(176, {IndexName});
  return CreateIndex(name, IndexSpec, Unique, Capacity, ProgFun);
}

int16_t TDozBaseTable::DeleteIndex(TDozIndexNo IndexNo) {
  const int16_t removable = CheckIndexRemovable(IndexNo);
  if (removable < 0) return Fail(static_cast<int16_t>(-removable), {IndexSlotName(IndexNo)});
  const int16_t locked = BeginExclusive();
  if (locked < 0) return locked;
  // The file goes first, because IndexRemoved builds the stored name list from the slots that are
  // left and then tells the clients.
  DeleteIndexFile(IndexNo);
  IndexRemoved(IndexNo);
  EndExclusive();
  return 0;
}

// The object takes its new name only after the file has been renamed, so a failure leaves name and
// file in agreement. The index is closed for the renaming and is not opened again here.
int16_t TDozBaseTable::RenameIndex(TDozIndexNo IndexNo, const String& NewName) {
  TDozIndexFile* index = GetIndexFile(IndexNo);
  if (!index) return Fail(36, {NewName});
  const int16_t locked = BeginExclusive();
  if (locked < 0) return locked;
  if (index->IsOpen) index->Close(true);
  const String newFileName = CalcIndexFileName(NewName);
  TdwFileSystem* fs = FDataFile ? FDataFile->FileSystem() : FFileSystem;
  int16_t result = 0;
  if (fs && fs->RenameFile(index->FileName(), newFileName)) {
    index->SetName(NewName);
    index->SetFileName(newFileName);
    // Syncing the directory makes the renaming itself durable; the name list is written after it
    // and already contains the new name.
    if (SyncsFiles()) fs->SyncDirectory(ExtractFileDirCompat(newFileName));
    WriteIndNames();
  } else {
    result = Fail(3, {index->FileName()});
  }
  EndExclusive();
  return result;
}

// Widens one of the two link indexes by the record number of the other link and builds it again.
// The first link index gets related field 2 as its second level, the second gets field 1. A MaskNr
// other than 0 adds a third level of 2 bytes.
int16_t TDozBaseTable::CreateFastRelIndex(TDozIndexNo IndexNo, int16_t MaskNr) {
  TDozIndexFile* index = GetIndexFile(IndexNo);
  // The test for a slot of at least 0 keeps a missing first link index, reported as a negative
  // number, from matching IndexNo -1.
  const bool first = IndexNo >= 0 && IndexNo == GetSysIndexNo(1);
  // The slots after the system indexes may hold any index: only a link index qualifies.
  if (!index || index->Kind() != tikAdl || (!first && IndexNo != GetSysIndexNo(2)))
    return Fail(13, {index ? index->Name() : String()});
  if (!CheckIndexOpen(IndexNo, true)) return -9999;
  auto copy = std::make_unique<TDozSortDef>(*index->IndexDef());
  copy->Items[1] = TDozSortLevel{kSortKindRelatedRecNo, static_cast<int16_t>(first ? 2 : 1), 4,
                                 false};
  if (MaskNr != 0) copy->Items[2] = TDozSortLevel{kColumnTypeSmallInt, -1, 2, false};
  copy->LevelCount = MaskNr != 0 ? 3 : 2;
  copy->SetSize(CalcIndexInfoSize(*copy, FLevel));
  // If the index already has these levels its file is rebuilt in place. Otherwise it is closed,
  // given the new definition and built as a new file.
  if (SameSortDef(*copy, *index->IndexDef()))
    return ErzeugeIndexFile(IndexNo, 0, true, nullptr);
  index->Close(false);
  const int16_t taken = index->SetIndexDefinition(std::move(copy));
  if (taken < 0) return Fail(static_cast<int16_t>(-taken));
  return ErzeugeIndexFile(IndexNo, 0, false, nullptr);
}

// Rebuilds slot by slot and stops at the first failure, leaving later slots as they were. Without
// the right to indexes it does nothing and still returns 0.
int16_t TDozBaseTable::RegenIndex(const TDozProgressFunc& ProgFun, bool InCache) {
  if ((FRights & kRightsIndexes) == 0) return 0;
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    if (!GetIndexFile(static_cast<TDozIndexNo>(i))) continue;
    const int16_t result =
        ErzeugeIndexFile(static_cast<TDozIndexNo>(i), 0, true, ProgFun, nullptr, InCache);
    if (result < 0) return result;
  }
  return 0;
}

// The two fixed names are compared before the indexes, ignoring case, so an index bearing one of
// them cannot be reached through this call.
int16_t TDozBaseTable::DecodeAccessName(const String& Access) {
  if (CompareTextFolded(Access, u"Markierung") == 0) return -2;
  if (CompareTextFolded(Access, u"Nummer") == 0) return -1;
  return GetIndexNo(Access);
}

// Goes from record id to record number, reads the record and forms the string from the id index's
// definition. The table's shared record buffer is overwritten. An unknown id gives -98 and an
// empty string.
int16_t TDozBaseTable::DoGetLinkString(int32_t RecordId, String& Str) {
  Str.clear();
  const int32_t recNo = FindRecordId(RecordId);
  if (recNo <= 0) return -98;
  const int16_t result = ReadRecord(recNo, FRecBuffer.get());
  if (result >= 0) IndString(FRecBuffer.get(), FIdIndexNo, Str);
  return result;
}

void TDozBaseTable::DropObsoleteIndexesOnClose() { DropObsoleteIndexes(); }


// Valid numbers run from -1 to kMaxIndexSlots - 1, which are entries 0 to kMaxIndexSlots of the
// array. Null means out of range or empty, so callers can pass unchecked numbers.
TDozIndexFile* TDozBaseTable::GetIndexFile(TDozIndexNo Index) {
  if (Index < -1 || Index >= kMaxIndexSlots) return nullptr;
  return FIndexFiles[SlotEntry(Index)].get();
}

// Destroys the object but neither lowers FLastIndexNo nor writes the name list, which is why the
// slot loops test for null.
void TDozBaseTable::RemoveInd(TDozIndexNo IndexNo) {
  if (IndexNo < -1 || IndexNo >= kMaxIndexSlots) return;
  FIndexFiles[SlotEntry(IndexNo)].reset();
}

// Shifts the slots in between by one so that their order is kept. Moving 4 to 1 puts 3, 2 and 1
// into 4, 3 and 2; moving 1 to 4 puts 2, 3 and 4 into 1, 2 and 3. Slot -1 takes no part.
void TDozBaseTable::MoveIndex(TDozIndexNo IndexNoFrom, TDozIndexNo IndexNoTo) {
  if (IndexNoFrom == IndexNoTo || IndexNoFrom < 0 || IndexNoTo < 0 ||
      IndexNoFrom >= kMaxIndexSlots || IndexNoTo >= kMaxIndexSlots)
    return;
  auto moving = std::move(FIndexFiles[SlotEntry(IndexNoFrom)]);
  if (IndexNoTo < IndexNoFrom) {
    // Runs from the vacated slot towards the target, so that each slot has been emptied before it
    // is filled.
    for (int i = IndexNoFrom; i > IndexNoTo; --i)
      FIndexFiles[SlotEntry(static_cast<TDozIndexNo>(i))] =
          std::move(FIndexFiles[SlotEntry(static_cast<TDozIndexNo>(i - 1))]);
  } else {
    for (int i = IndexNoFrom; i < IndexNoTo; ++i)
      FIndexFiles[SlotEntry(static_cast<TDozIndexNo>(i))] =
          std::move(FIndexFiles[SlotEntry(static_cast<TDozIndexNo>(i + 1))]);
  }
  FIndexFiles[SlotEntry(IndexNoTo)] = std::move(moving);
  if (IndexNoTo > FLastIndexNo) FLastIndexNo = IndexNoTo;
}

// Clients are told on read-only tables too; only the stored list is left alone there.
void TDozBaseTable::IndexRemoved(TDozIndexNo IndexNo) {
  if (!GetReadOnly()) WriteIndNames();
  for (IRelationListener* client : FClientAccessors) client->IndexRemoved(IndexNo);
}

// The walks take the read lock for each step, as the relation's do.
int16_t TDozBaseTable::FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return TDozRelation::FindFirstIndexInfo(IndexNo, Value);
}

int16_t TDozBaseTable::FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return TDozRelation::FindNextIndexInfo(IndexNo, Value);
}

int16_t TDozBaseTable::FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return TDozRelation::FindLastIndexInfo(IndexNo, Value);
}

int16_t TDozBaseTable::FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return TDozRelation::FindPrevIndexInfo(IndexNo, Value);
}

}  // namespace doz
