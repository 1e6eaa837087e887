// DozBaseTableFiles: the base table's files as a whole — renaming a table with every file that
// follows its name, and telling which relation tables belong to it.
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {

struct TFileRename {
  String From;
  String To;
};

}  // namespace

int16_t TDozBaseTable::Rename(const String& NewName) {
  String directory, oldBase, extension;
  SplitFileName(FFileName, directory, oldBase, extension);
  String newDir, newBase, newExt;
  SplitFileName(NewName, newDir, newBase, newExt);
  TdwFileSystem* fs = FDataFile ? FDataFile->FileSystem() : FFileSystem;
  if (!fs) fs = FServices.DetermineFileSystem(ExtractFileDirCompat(FFileName));
  if (!fs) return Fail(3, {NewName});

  const String oldFileName = FFileName;
  struct TIndexName {
    TDozIndexNo No;
    String Name;
    String FileName;
  };
  std::vector<TIndexName> oldIndexNames;
  std::vector<TFileRename> renames;
  // The table files first, then the index files, each from its old name to its new one.
  const String dataExt = FLevel >= 6 ? u".tdbt" : (IsRelFile ? u".rel" : u".dat");
  renames.push_back({directory + oldBase + dataExt, directory + newBase + dataExt});
  if (FHasMemo) {
    const String ext = FLevel >= 6 ? u".tdbm" : u".mmo";
    renames.push_back({directory + oldBase + ext, directory + newBase + ext});
  }
  if (FHasBlob) {
    const String ext = FLevel >= 6 ? u".tdbb" : u".blb";
    renames.push_back({directory + oldBase + ext, directory + newBase + ext});
  }

  std::vector<TDozFulltextIndex*> fullTextIndexes;
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no)
    if (TDozFulltextIndex* index = GetFullTextIndex(no)) fullTextIndexes.push_back(index);
  SetFileName(directory + newBase + extension);
  // A full-text index's file follows the table's name; its entry in the name list does not.
  for (TDozFulltextIndex* index : fullTextIndexes)
    renames.push_back({index->FileName(), GetFullTextIndexFileName(index->Name())});
  for (int16_t i = 0; i <= FLastIndexNo; ++i) {
    const auto no = static_cast<TDozIndexNo>(i);
    TDozIndexFile* index = GetIndexFile(no);
    if (!index) continue;
    oldIndexNames.push_back({no, index->Name(), index->FileName()});
    String name = index->Name();
    if (index->Kind() == tikTemporary) {
      name = GetTempIndexName(TempIndexNumberOfName(name));
    } else if (index->Kind() == tikAdl) {
      const int16_t type = SysIndexTypeOfName(name);
      if (type != -9999) name = GetSysIndexName(type);
    }
    const String fileName = CalcIndexFileName(name);
    renames.push_back({index->FileName(), fileName});
    index->SetName(name);
    index->SetFileName(fileName);
  }
  WriteIndNames();
  int16_t result = Flush(false);
  const int16_t closed = Close();
  if (result >= 0) result = closed;

  // Every rename is checked; on a failure the ones done are undone and the table stays itself.
  size_t done = 0;
  String failed;
  if (result >= 0) {
    for (; done < renames.size(); ++done) {
      if (!fs->RenameFile(renames[done].From, renames[done].To)) {
        failed = renames[done].From;
        break;
      }
    }
  }
  if (result >= 0 && done == renames.size()) {
    if (SyncsFiles()) fs->SyncDirectory(directory);
    result = Open(false);
    if (result >= 0) result = Setup(false);
    return result < 0 ? result : 0;
  }
  while (done > 0) {
    --done;
    fs->RenameFile(renames[done].To, renames[done].From);
  }
  SetFileName(oldFileName);
  if (Open(false) >= 0 && Setup(false) >= 0) {
    for (const auto& old : oldIndexNames) {
      if (TDozIndexFile* index = GetIndexFile(old.No)) {
        index->SetName(old.Name);
        index->SetFileName(old.FileName);
      }
    }
    WriteIndNames();
  }
  if (result < 0) return result;
  return Fail(3, {failed});
}

bool TDozBaseTable::HasRelTable(const String& RelTableName) {
  for (int16_t c = 1; c <= GetColumnCount(); ++c) {
    TDozColumnDef* column = GetColumnDef(c);
    if (column && column->ColumnType() == kColumnTypeRelation &&
        CompareTextFolded(CalcRelTableFileName(column->Name), RelTableName) == 0)
      return true;
  }
  return false;
}

}  // namespace doz
