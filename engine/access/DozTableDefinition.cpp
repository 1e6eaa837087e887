// DozTableDefinition: creating, copying, restructuring, renaming and deleting tables.
#include "engine/access/DozTableDefinition.h"

#include <algorithm>
#include <utility>

#include "engine/access/DozIntegrity.h"
#include "engine/access/DozSystemTables.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/language/TplScanner.h"
#include "engine/storage/DozBPlusTree.h"
#include "engine/storage/DozBTree.h"
#include "engine/storage/DozFullText.h"
#include "engine/storage/DozHeapDataFile.h"

namespace doz {

namespace {

// The relation objects of the catalog are base tables for every operation here.
TDozBaseTable* AsBaseTable(TDozRelation* Relation) { return dynamic_cast<TDozBaseTable*>(Relation); }

String FileExtension(const String& Path) {
  String Dir, Base, Ext;
  SplitFileName(Path, Dir, Base, Ext);
  return Ext;
}

// The directory part of Path with a trailing separator; empty for a bare name.
String DirectoryOf(const String& Path) {
  String Dir, Base, Ext;
  SplitFileName(Path, Dir, Base, Ext);
  return Dir;
}

// Directory with a trailing separator (nothing added to an empty one or one that has it).
String WithSeparator(const String& Directory) {
  if (Directory.empty() || IsPathDelimiter(Directory.back())) return Directory;
  return Directory + u"/";
}

String FileNamePart(const String& Path) {
  String Dir, Base, Ext;
  SplitFileName(Path, Dir, Base, Ext);
  return Base + Ext;
}

bool SameFolded(const String& A, const String& B) { return CompareTextFolded(A, B) == 0; }

// The mark of a restructuring's work table that is whole and replaces its table (stored name
// part: FinishRestructure looks for it after a crash).
constexpr const char16_t* kWholeWorkTableExt = u".tdbw";
String WholeWorkTableMark(const String& WorkName) {
  return DirectoryOf(WorkName) + ExtractFileBaseName(WorkName) + kWholeWorkTableExt;
}

// The size and type text AddColumn takes for a column of the given definition.
void ColumnArguments(const TDozColumnDef& Column, int32_t& Size, String& Specification) {
  Size = 0;
  Specification.clear();
  switch (Column.ColumnType()) {
    case kColumnTypeString:
    case kColumnTypeWideString:
      if (auto* Text = dynamic_cast<const TDozTextColumnDef*>(&Column)) {
        Size = Text->MaxLen();
        Specification = Text->CollationName();
      }
      break;
    case kColumnTypeMemo:
    case kColumnTypeWideMemo:
      if (auto* Text = dynamic_cast<const TDozTextColumnDef*>(&Column))
        Specification = Text->CollationName();
      break;
    case kColumnTypeFloat:
      if (auto* Number = dynamic_cast<const TDozNumberColumnDef*>(&Column)) Size = Number->Scale();
      break;
    case kColumnTypeEnum:
      if (auto* Enum = dynamic_cast<const TDozEnumColumnDef*>(&Column))
        Specification = Enum->CalcEnumValueList(u',');
      break;
    case kColumnTypeRecordId:
      if (auto* Id = dynamic_cast<const TDozRecordIdColumnDef*>(&Column)) {
        Size = Id->StartValue;
        Specification = Id->IndexSpec();
      }
      break;
    case kColumnTypeLink:
    case kColumnTypeRelation:
      if (auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(&Column)) Specification = Adl->LinkedTable;
      break;
    case kColumnTypeTime:
      if (auto* Time = dynamic_cast<const TDozTimeColumnDef*>(&Column)) Size = Time->Precision();
      break;
    default:
      break;
  }
}

bool AddsColumn(int8_t ColumnType) {
  return ColumnType != 14 && ColumnType != 15 && ColumnType <= kColumnTypeGuid;
}

// Whether Relation uses the relation table of that file name for one of its relation columns
// (below level 6 the name comes from the column alone, so two tables can share one).
bool HasRelTable(TDozRelation* Relation, const String& RelTableFileName) {
  if (Relation == nullptr) return false;
  for (int16_t No = 1; No <= Relation->GetColumnCount(); ++No) {
    const TDozColumnDef* Column = Relation->GetColumnDef(No);
    if (Column->ColumnType() == kColumnTypeRelation &&
        SameFolded(Relation->CalcRelTableFileName(Column->Name), RelTableFileName))
      return true;
  }
  return false;
}

// Whether the index file of Def takes its keys: a variable-size key from level 6 on goes into a
// B+ tree whose page the index file sizes as for a B-tree of the table's capacity, and a B+ tree
// page holds at most kMaxPageSize bytes.
bool KeyFitsIndexPage(TDozBaseTable& Table, const TDozSortDef& Def) {
  if (Table.GetLevel() < 6 || !Def.IsVarSize) return true;
  const int32_t Page = TDozBTree::PageSizeFor(static_cast<uint16_t>(Table.GetLevel()), Def.Size(),
                                              std::max(Table.GetCapacity(), 1));
  return Page <= TDozBPlusTree::kMaxPageSize && TDozBPlusTree::MaxItemSize(Page) >= Def.Size();
}

bool Listed(const std::vector<int16_t>& List, int16_t No) {
  return std::find(List.begin(), List.end(), No) != List.end();
}

// Whether the relation has a relation column (and so relation tables of its own).
bool HasRelationColumn(TDozRelation& R) {
  for (int16_t No = 1; No <= R.GetColumnCount(); ++No)
    if (R.GetColumnDef(No)->ColumnType() == kColumnTypeRelation) return true;
  return false;
}

}  // namespace

TDozTableDefinition::TDozTableDefinition(TDozCatalog& Catalog)
    : FCatalog(Catalog), FServices(Catalog.Services()) {}

int16_t TDozTableDefinition::RecordError(int16_t Code, std::initializer_list<FormatArg> Args) {
  return FServices.SetLastError(Code, Args);
}

TdwFileSystem* TDozTableDefinition::FileSystemOf(const String& FileName) {
  return FServices.DetermineFileSystem(ExtractFileDirCompat(FileName));
}

// ======== creating ========

int16_t TDozTableDefinition::AddColumns(TDozBaseTable& Table, TDozColumnDefs& ColumnDefs,
                                        std::vector<int16_t>& RelationColumns,
                                        TDozBaseTable* BaseRelation) {
  for (int32_t I = 0; I < ColumnDefs.Count(); ++I) {
    const TDozColumnDef& Column = *ColumnDefs.GetColumnDef(I);
    const int8_t Type = Column.ColumnType();
    if (!AddsColumn(Type)) continue;
    const bool Relation = Type == kColumnTypeRelation;
    if (Relation && static_cast<int32_t>(RelationColumns.size()) >= kMaxRelationColumnRecords)
      return -73;
    int32_t Size = 0;
    String Specification;
    ColumnArguments(Column, Size, Specification);
    // The calculation's text as stored, so that a procedural formula keeps its "@" from level 5.
    const String Formula = Column.Calculation() != nullptr
                               ? TDozServices::GetCalculationDef(*Column.Calculation(), Table.Level())
                               : String();
    const int16_t Result = Table.AddColumn(Column.Name, Type, Size, static_cast<uint16_t>(Column.Options),
                                           Specification, Formula);
    if (Result < 0) return Result;
    if (Relation && !HasRelTable(BaseRelation, Table.CalcRelTableFileName(Column.Name)))
      RelationColumns.push_back(static_cast<int16_t>(I));
  }
  return 0;
}

int16_t TDozTableDefinition::DefineTable(TDozBaseTable& Table, TDozRltnIdx RltnIdx,
                                         TDozColumnDefs& ColumnDefs, bool NeedsRecordId,
                                         TDozCandidateKeyDefs* KeyDefs, TDozNamedDefs* CheckDefs,
                                         TDozForeignKeyDefs* ForeignKeyDefs,
                                         TDozNamedDefs* IndexDefs,
                                         TDozEncryptionMethod EncryptionMethod,
                                         const String& Key) {
  if (NeedsRecordId && ColumnDefs.FindFirst(kColumnTypeRecordId) == nullptr)
    return RecordError(64, {Table.StdName()});
  if (Table.HasAuto()) {
    const auto* Id = dynamic_cast<const TDozRecordIdColumnDef*>(ColumnDefs.FindFirst(kColumnTypeRecordId));
    std::unique_ptr<TDozSortDef> Def;
    if (Id != nullptr && !Id->IndexSpec().empty() && Table.CalcIndexDefinition(Id->IndexSpec(), true, Def) < 0)
      return -9999;
  }
  try {
    TDozPrepareOptions Options;
    for (int16_t No = 1; No <= Table.GetColumnCount(); ++No)
      if (TDozCalculation* Calc = Table.GetColumnDef(No)->Calculation()) {
        Calc->Prepare(RltnIdx, Options);
        Calc->Unprepare();
      }
  } catch (const EDozEngine& E) {
    return FServices.SetLastError(E);
  }
  if (KeyDefs != nullptr) {
    for (int32_t I = 0; I < KeyDefs->Count(); ++I) {
      TDozCandidateKeyDef* KeyDef = KeyDefs->GetItem(I);
      for (int32_t J = 0; J < I; ++J)
        if (!KeyDef->Name().empty() && SameFolded(KeyDefs->GetItem(J)->Name(), KeyDef->Name()))
          return RecordError(71, {KeyDef->Name()});
      std::unique_ptr<TDozSortDef> Def;
      if (Table.CalcIndexDefinition(KeyDef->ColumnNamesDoz(), true, Def) < 0) return -9999;
      // The key's index is built when the table first opens: one it cannot build (a memo or
      // blob column, a key too large for the index page) would leave a table that never opens.
      if (!Table.CheckIndexDefinition(*Def)) return -9999;
      if (!KeyFitsIndexPage(Table, *Def))
        return RecordError(11, {Table.CalcIndexSpecification(*Def, true, false, 0, false)});
      if (KeyDef->IsPrimaryKey() && Table.GetLevel() >= 6) {
        for (int32_t C = 0; C < KeyDef->ColumnCount(); ++C) {
          const int16_t No = Table.FindColumn(KeyDef->GetColumnName(C), false);
          if (No > 0) Table.GetColumnDef(No)->SetNullable(false, Table.GetLevel());
        }
        Table.ColumnDefChanged();
        if (Table.CalcIndexDefinition(KeyDef->ColumnNamesDoz(), true, Def) < 0) return -9999;
      }
      KeyDef->SetIndexDef(std::move(Def));
    }
  }
  if (CheckDefs != nullptr) {
    for (int32_t I = 0; I < CheckDefs->Count(); ++I) {
      auto* Check = dynamic_cast<TDozCheckDef*>(CheckDefs->GetNamedDef(I));
      if (Check == nullptr) continue;
      if (Check->Name().empty()) Check->SetName(Format(u"Check%d", {I + 1}));
      for (int32_t J = 0; J < I; ++J)
        if (SameFolded(CheckDefs->GetNamedDef(J)->Name(), Check->Name()))
          return RecordError(71, {Check->Name()});
      if (Check->Condition() == nullptr) continue;
      try {
        TDozRltnIdxSet Available;
        Available.set(static_cast<size_t>(RltnIdx));
        Check->Condition()->Prepare(Available, RltnIdx, TDozPrepareOptions());
        Check->Condition()->Unprepare();
      } catch (const EDozEngine& E) {
        return FServices.SetLastError(E);
      }
    }
  }
  if (ForeignKeyDefs != nullptr) {
    for (int32_t I = 0; I < ForeignKeyDefs->Count(); ++I) {
      TDozForeignKeyDef* Fk = ForeignKeyDefs->GetItem(I);
      if (Fk->Name().empty()) Fk->SetName(Format(u"FK%d", {I + 1}));
      for (int32_t J = 0; J < I; ++J)
        if (SameFolded(ForeignKeyDefs->GetItem(J)->Name(), Fk->Name()))
          return RecordError(71, {Fk->Name()});
      std::unique_ptr<TDozSortDef> Def;
      if (Table.CalcIndexDefinition(Fk->ColumnNamesDoz(), false, Def) < 0) return -9999;
      TDozRelation* Parent = FCatalog.FindRelation(Fk->ParentTableName());
      if (Parent == nullptr) return RecordError(88, {Fk->ParentTableName()});
      // Without parent columns the key names the parent's primary key; the columns are kept.
      if (Fk->ParentColumnCount() == 0) {
        auto* ParentTable = dynamic_cast<TDozBaseTable*>(Parent);
        const TDozCandidateKeyDefs* ParentKeys =
            Parent == &Table ? KeyDefs
                             : (ParentTable != nullptr ? &ParentTable->KeyDefs() : nullptr);
        const TDozCandidateKeyDef* Primary = nullptr;
        for (int32_t K = 0; ParentKeys != nullptr && K < ParentKeys->Count() && Primary == nullptr;
             ++K)
          if (ParentKeys->GetItem(K)->IsPrimaryKey()) Primary = ParentKeys->GetItem(K);
        if (Primary == nullptr) return RecordError(6, {Fk->ParentTableName()});
        for (int32_t C = 0; C < Primary->ColumnCount(); ++C)
          Fk->AddParentColumnName(Primary->GetColumnName(C));
      }
      std::unique_ptr<TDozSortDef> ParentDef;
      if (Parent->CalcIndexDefinition(Fk->ParentColumnNamesDoz(), true, ParentDef) < 0) return -9999;
    }
  }
  if (EncryptionMethod != temDefault) {
    Table.SetEncryptionMethod(EncryptionMethod);
    Table.SetKey(Key);
  } else {
    Table.SetEncryptionMethod(FCatalog.GetDbEncryptionMethod());
    Table.SetKey(FCatalog.GetKey());
  }
  TdwFileSystem* Fs = FileSystemOf(Table.FileName());
  if (Fs == nullptr) return RecordError(3, {Table.FileName()});
  if (const int16_t Result = Table.NewFile(*Fs, CheckDefs, KeyDefs, ForeignKeyDefs); Result < 0)
    return Result;
  // The automatic indexes are made when the table is first set up; the keys' indexes of user
  // names and the user indexes are built here, on the empty table.
  if (KeyDefs != nullptr) {
    for (int32_t I = 0; I < KeyDefs->Count(); ++I) {
      const TDozCandidateKeyDef* KeyDef = KeyDefs->GetItem(I);
      if (KeyDef->Name().empty() || Table.GetIndexKind(KeyDef->Name()) != tikUser) continue;
      if (Table.CreateIndex(KeyDef->Name(), KeyDef->ColumnNamesDoz(), true, Table.GetCapacity(), nullptr) < 0)
        return -9999;
    }
  }
  if (IndexDefs != nullptr) {
    for (int32_t I = 0; I < IndexDefs->Count(); ++I) {
      auto* Def = dynamic_cast<TDozSortDef*>(IndexDefs->GetNamedDef(I));
      if (Def == nullptr) continue;
      if (Table.CreateUserIndex(Def->Name(), Def->Source(), Def->IsUnique, Table.GetCapacity(), nullptr) < 0)
        return -9999;
    }
  }
  return 0;
}

int16_t TDozTableDefinition::CreateTable(const String& StoragePath, const String& Collation,
                                         TDozEncryptionMethod EncryptionMethod, const String& Key,
                                         int16_t Level, int32_t Capacity,
                                         TDozColumnDefs* ColumnDefs, TDozCandidateKeyDefs* KeyDefs,
                                         TDozNamedDefs* CheckDefs,
                                         TDozForeignKeyDefs* ForeignKeyDefs,
                                         TDozNamedDefs* IndexDefs, TRelFieldsMode RelFieldsMode,
                                         TDozBaseTable* BaseRelation) {
  // Only the work table itself: the relation tables made for it below are synced as usual.
  const bool WorkTable = std::exchange(FMakingWorkTable, false);
  if (Level < 1 || Level > 6) Level = 6;
  if (ColumnDefs == nullptr || ColumnDefs->Count() == 0)
    return RecordError(117, {StoragePath, String(u"No columns")});
  const String Ext = FileExtension(StoragePath);
  if (!Ext.empty() && !(Level == 6 ? SameFolded(Ext, u".tdbt")
                                   : SameFolded(Ext, u".dat") || SameFolded(Ext, u".rel")))
    return RecordError(58, {StoragePath});
  const String Name = ExtractFileBaseName(StoragePath);
  if (Name.empty() ||
      (Level <= 3 && !TTPlScanner::IsValidIdentifier(Name) && Name[0] != u'~'))
    return RecordError(173, {Name});
  if (FCatalog.FindRltnIdx(Name) != 0) return RecordError(35, {Name});
  if (!Collation.empty() && !TDozStringType::IsSupportedCollation(Collation))
    return RecordError(138, {Collation});

  auto Owned = std::make_unique<TDozBaseTable>(FServices);
  TDozBaseTable& Table = *Owned;
  Table.SetLevel(Level);
  Table.SetCapacity(Capacity);
  Table.SetCollationName(Collation);
  Table.SetFileName(FCatalog.CalcTableFileName(StoragePath, Level, SameFolded(Ext, u".rel")));
  // A work table is synced whole, with its directory, once its copy is done (see AlterTable):
  // syncs at its making would only be repeated then.
  if (FMakingTempTable || WorkTable) Table.MakeThrowaway();
  std::vector<int16_t> RelationColumns;
  int16_t Result = AddColumns(Table, *ColumnDefs, RelationColumns, BaseRelation);
  TDozRltnIdx RltnIdx = 0;
  if (Result >= 0) {
    Table.OpenForTranslate();
    RltnIdx = FCatalog.AddRelation(std::move(Owned));
    if (RltnIdx < 0) Result = RltnIdx;
  }
  if (Result >= 0) {
    Result = DefineTable(Table, RltnIdx, *ColumnDefs, !RelationColumns.empty(), KeyDefs, CheckDefs,
                         ForeignKeyDefs, IndexDefs, EncryptionMethod, Key);
    if (Result < 0 && Table.DataFile() != nullptr) {
      // A table whose files were written and that then failed leaves none of them behind.
      TStringList Files;
      Table.GetFileNames(Files);
      Table.Close();
      for (int32_t I = 0; I < Files.Count(); ++I)
        if (TdwFileSystem* Fs = FileSystemOf(Files[I])) Fs->DeleteFile(Files[I]);
    }
    Table.CloseForTranslate();
    if (Table.Active()) Table.Close();
  }
  if (Result >= 0 && RelFieldsMode != rfmNone) {
    const String Owner = BaseRelation != nullptr ? BaseRelation->FileName() : StoragePath;
    // The definitions, not the table's columns: a closed table has none.
    for (int16_t I : RelationColumns) {
      auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(ColumnDefs->GetColumnDef(I));
      if (Adl == nullptr) continue;
      Result = CreateRelTable(Table, *Adl, Owner);
      if (Result < 0) break;
    }
  }
  if (RltnIdx > 0) FCatalog.FreeRelation(RltnIdx);
  return Result;
}

int16_t TDozTableDefinition::CreateRelTable(TDozBaseTable& Table, const TDozAdlColumnDef& Column,
                                            const String& OwnerName) {
  const String RelName = DirectoryOf(Table.FileName()) +
                         Table.CalcRelTableFileName(Column.Name);
  TdwFileSystem* Fs = FileSystemOf(RelName);
  if (Fs != nullptr && Fs->FileExists(RelName)) return RecordError(72, {RelName});
  const String Owner = ExtractFileBaseName(OwnerName);
  const String Linked =
      Column.LinkedTable == u"@" ? Owner : ExtractFileBaseName(Column.LinkedTable);
  const int16_t Level = Table.GetLevel();
  const TDozDataType* LinkType = TDozDataType::GetDataType(kColumnTypeLink, false, Level);
  TDozColumnDefs Columns;
  Columns.Add(std::make_unique<TDozAdlColumnDef>(u"O-" + Owner, LinkType, 0, Owner));
  Columns.Add(std::make_unique<TDozAdlColumnDef>(u"R-" + Linked, LinkType, 0, Linked));
  return CreateTable(RelName, Table.GetCollationName(), temNone, String(), Level,
                     Table.GetCapacity() * 10, &Columns, nullptr, nullptr, nullptr, nullptr,
                     rfmAll, nullptr);
}

bool TDozTableDefinition::TempTableFileExists(const String& Name) {
  const String File = FCatalog.CalcTableFileName(Name, 6, false);
  TdwFileSystem* Fs = FileSystemOf(File);
  return Fs != nullptr && Fs->FileExists(File);
}

TDozRltnIdx TDozTableDefinition::CreateAndOpenTempTable(const String& TableName,
                                                        TDozColumnDefs& ColumnDefs) {
  for (int32_t Attempt = 1;; ++Attempt) {
    const String Name = WithSeparator(FServices.PrivateDir()) + TableName + u"_" +
                        RandomLowerWideString(8, 8);
    const String TableFile = FCatalog.CalcTableFileName(Name, 6, false);
    BeginPrivateTemporaryFiles(TableFile);
    FMakingTempTable = true;
    const int16_t Result = CreateTable(Name, String(), temDefault, String(), 0, 1000000,
                                       &ColumnDefs, nullptr, nullptr, nullptr, nullptr, rfmNone,
                                       nullptr);
    FMakingTempTable = false;
    // Another name is tried only while the random one is taken, and only so often: a private
    // directory that cannot be written (or no database) fails every name the same way.
    const bool Taken = Result == -72 || Result == -35 ||
                       (Result == -3 && TempTableFileExists(Name));
    if (Result < 0) EndPrivateTemporaryFiles(TableFile);
    if (Taken && Attempt < kTempTableNameAttempts) continue;
    if (Result < 0) return Result;
    const TDozRltnIdx RltnIdx =
        FCatalog.OpenTable(Name, String(), 0x0109, true, true, true);
    if (RltnIdx <= 0) {
      EndPrivateTemporaryFiles(TableFile);
      return RecordError(60, {Name});
    }
    FCatalog.GetRelation(RltnIdx)->Temporary = true;
    // Deleted when closed and read by nobody after a crash: its flushes write straight to the
    // files, with no flush journal and no sync.
    if (TDozBaseTable* Table = AsBaseTable(FCatalog.GetRelation(RltnIdx))) Table->MakeThrowaway();
    return RltnIdx;
  }
}

int16_t TDozTableDefinition::CloneRelation(TDozRltnIdx R, const String& FN, int32_t,
                                           int16_t Version) {
  TDozRelation* Source = FCatalog.GetRelation(R);
  if (Source == nullptr) return RecordError(17, {});
  const int16_t Level = std::min<int16_t>(Version > 0 ? Version : Source->GetLevel(), 6);
  auto* Table = AsBaseTable(Source);
  TDozColumnDefs Columns;
  for (int16_t No = 1; No <= Source->GetColumnCount(); ++No) Columns.Add(Source->GetColumnDef(No)->Clone());
  return CreateTable(FN, Table != nullptr ? Table->GetCollationName() : String(u"*"), temNone,
                     FCatalog.GetKey(), Level, Table != nullptr ? Table->GetCapacity() : 1000000,
                     &Columns, nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr);
}

// ======== copying records ========

bool TDozTableDefinition::CanTransferField(TDozRltnIdx SrcRltnIdx, int16_t SrcFieldNo,
                                           TDozRltnIdx TgtRltnIdx, int16_t TgtFieldNo) {
  TDozRelation* Src = FCatalog.GetRelation(SrcRltnIdx);
  TDozRelation* Tgt = FCatalog.GetRelation(TgtRltnIdx);
  if (Src == nullptr || Tgt == nullptr) return false;
  return TDozDataType::CanConvert(*Src->GetColumnDef(SrcFieldNo)->DataType,
                                  *Tgt->GetColumnDef(TgtFieldNo)->DataType, false);
}

void TDozTableDefinition::GetTakeOver(TDozRltnIdx Von, TDozRltnIdx Nach, TDozTransferVector& Vector,
                                      bool TransferRecordId) {
  Vector.Size = 0;
  TDozRelation* Src = FCatalog.GetRelation(Von);
  TDozRelation* Tgt = FCatalog.GetRelation(Nach);
  if (Src == nullptr || Tgt == nullptr) return;
  for (int16_t To = 1; To <= Tgt->GetColumnCount() && Vector.Size < kTransferVectorSize; ++To) {
    const TDozColumnDef* Column = Tgt->GetColumnDef(To);
    if (Column->ColumnType() == kColumnTypeRecordId && !TransferRecordId) continue;
    for (int16_t From = 1; From <= Src->GetColumnCount(); ++From) {
      if (!SameText(Src->GetColumnDef(From)->Name, Column->Name)) continue;
      if (CanTransferField(Von, From, Nach, To)) {
        Vector.FieldNos[0][Vector.Size] = From;
        Vector.FieldNos[1][Vector.Size] = To;
        ++Vector.Size;
      }
      break;
    }
  }
}

void TDozTableDefinition::CopyRelationRows(TDozRltnIdx Von, TDozRltnIdx Nach,
                                           const TDozTransferVector& Vector, int32_t SourceId,
                                           int32_t TargetId) {
  TDozRelation* Src = FCatalog.GetRelation(Von);
  TDozRelation* Tgt = FCatalog.GetRelation(Nach);
  for (int32_t K = 0; K < Vector.Size; ++K) {
    auto* From = dynamic_cast<TDozAdlColumnDef*>(Src->GetColumnDef(Vector.FieldNos[0][K]));
    auto* To = dynamic_cast<TDozAdlColumnDef*>(Tgt->GetColumnDef(Vector.FieldNos[1][K]));
    if (From == nullptr || To == nullptr || From->ColumnType() != kColumnTypeRelation ||
        To->ColumnType() != kColumnTypeRelation)
      continue;
    // A relation table both tables share holds the rows already.
    if (From->LinkedRltnIdx == To->LinkedRltnIdx) continue;
    TDozAccessor* Rows = FCatalog.GetAccessor(From->LinkedRltnIdx);
    TDozAccessor* Target = FCatalog.GetAccessor(To->LinkedRltnIdx);
    if (Rows == nullptr || Target == nullptr) continue;
    // The rows of the source record: column 1 holds the owner's record id. (Link index entries
    // are no plain keys, so the rows are found by reading them.)
    Rows->SetAccess(kAccessRecordNo, false);
    for (int16_t R = Rows->First(); R == 0; R = Rows->Next()) {
      int32_t Owner = 0, Linked = 0;
      if (Rows->ReadInt32(1, Owner) < 0 || Owner != SourceId) continue;
      if (Rows->ReadInt32(2, Linked) < 0) break;
      if (Target->Append() < 0 || Target->WriteInt32(1, TargetId, false) < 0 ||
          Target->WriteInt32(2, Linked, false) < 0 || Target->Post() < 0)
        break;
    }
  }
}

int32_t TDozTableDefinition::TransferRelation(TDozRltnIdx Von, TDozRltnIdx Nach,
                                              const TDozTransferVector& Vector,
                                              TDozCondition* Filter, bool IgnoreDuplicates,
                                              const TDozProgressFunc& ProgFun) {
  return CopyRecords(Von, Nach, Vector, Filter, IgnoreDuplicates, ProgFun, false);
}

int32_t TDozTableDefinition::CopyRecords(TDozRltnIdx Von, TDozRltnIdx Nach,
                                         const TDozTransferVector& Vector, TDozCondition* Filter,
                                         bool IgnoreDuplicates, const TDozProgressFunc& ProgFun,
                                         bool IntoWorkTable) {
  TDozRelation* Src = FCatalog.GetRelation(Von);
  TDozRelation* Tgt = FCatalog.GetRelation(Nach);
  TDozAccessor* From = FCatalog.GetAccessor(Von);
  TDozAccessor* To = FCatalog.GetAccessor(Nach);
  if (Src == nullptr || Tgt == nullptr || From == nullptr || To == nullptr)
    return RecordError(17, {});
  bool TransferId = false;
  // Whether the record ids come from the source's record-id column: unique and at least 1.
  bool IdsFromIds = false;
  // Only relation columns on both sides have rows of their own to copy.
  bool RelationRows = false;
  for (int32_t K = 0; K < Vector.Size; ++K) {
    if (Vector.FieldNos[1][K] == Tgt->RecordIdFieldNo() && Tgt->RecordIdFieldNo() > 0) {
      TransferId = true;
      IdsFromIds = Src->RecordIdFieldNo() > 0 && Vector.FieldNos[0][K] == Src->RecordIdFieldNo();
    }
    if (Src->GetDataType(Vector.FieldNos[0][K]) == kColumnTypeRelation &&
        Tgt->GetDataType(Vector.FieldNos[1][K]) == kColumnTypeRelation)
      RelationRows = true;
  }
  Tgt->EnableNotifications(false);
  struct Notifications {
    TDozRelation& R;
    ~Notifications() { R.EnableNotifications(true); }
  } Restore{*Tgt};
  if (const int16_t Result = Src->WaitRead(); Result < 0) return Result;
  if (const int16_t Result = Tgt->WaitWrite(); Result < 0) {
    Src->EndRead();
    return Result;
  }
  auto* TargetTable = AsBaseTable(Tgt);
  if (TransferId && TargetTable != nullptr && TargetTable->ReadNextRecordId() < Src->ReadNextRecordId())
    TargetTable->SetNextRecordId(Src->ReadNextRecordId());
  // A work table takes the kept ids as they are (a new id drawn and given back per record
  // leaves the same bytes), and its record-id index is built at once from the copied records:
  // ids kept from a record-id column, or drawn new, are unique. Its entries are gathered as the
  // records come; ids drawn new, or kept ids that rise from record to record, come in the
  // index's order, and the build takes the gathered entries as they are.
  const bool WorkTable = IntoWorkTable && TargetTable != nullptr;
  const bool KeepIds = WorkTable && TransferId && IdsFromIds;
  if (WorkTable && (KeepIds || !TransferId) && TargetTable->InrIndexNo() >= 0)
    TargetTable->DeferIndex(TargetTable->InrIndexNo(), true);
  bool IdsRising = true;
  // Nobody reads the work table's header while it is copied into: its record count is written
  // once at the end of the copy instead of on every append.
  auto* Heap = WorkTable ? dynamic_cast<TDozHeapDataFile*>(TargetTable->DataFile()) : nullptr;
  if (Heap != nullptr) Heap->DeferRecordCount();
  // The copy into a work table is one run of appends: its records take no lock bracket each, and
  // the record count and id counter reach the header at the run's end.
  const bool InRun = WorkTable && TargetTable->BeginAppendRun() >= 0;
  const int32_t Total = Src->GetRecordCount();
  const int32_t Step = std::max(Total / 100, 1);
  if (ProgFun) ProgFun(0, Total);
  int32_t Copied = 0;
  int32_t HighestId = 0;  // the highest kept record id
  int32_t Position = 0;
  bool Stopped = false;
  int16_t Result = From->First();
  while (Result == 0) {
    Result = KeepIds ? To->AppendWithoutRecordId() : To->Append();
    if (Result >= 0) Result = To->TransferRecordFrom(*From, Vector);
    if (Result >= 0 && (Filter == nullptr || Filter->Evaluate(Von, From->GetRecordPtr()))) {
      // The kept ids are below the next id the target took from the source; one beyond it (a
      // damaged source) moves the target's next id after the copy, as AdjustRecordId would.
      int32_t Id = 0;
      if (KeepIds && Tgt->GetRecordId(To->GetRecordPtr(), Id) >= 0) {
        IdsRising = IdsRising && Id > HighestId;
        HighestId = std::max(HighestId, Id);
      } else if (KeepIds) {
        IdsRising = false;
      }
      if (Result >= 0) Result = To->Post();
      const bool Duplicate = Result == -30 && IgnoreDuplicates;
      if (Result >= 0 && RelationRows) {
        int32_t SourceId = 0, TargetId = 0;
        From->GetRecordId(SourceId);
        To->GetRecordId(TargetId);
        CopyRelationRows(Von, Nach, Vector, SourceId, TargetId);
      }
      // A record refused as a duplicate gives no link rows to the record that kept the key.
      if (Duplicate) Result = 0;
      if (Result >= 0 && ++Copied % 100 == 0 && !WorkTable) Tgt->Flush(false);
    } else {
      To->Cancel();
    }
    if (Result < 0) break;
    Result = From->Next();
    ++Position;
    if (ProgFun && Position % Step == 0 && ProgFun(Position, Total) == 1) {
      Stopped = true;
      break;
    }
  }
  const int16_t RunEnded = InRun ? TargetTable->EndAppendRun() : 0;
  const int16_t Moved = KeepIds && HighestId >= TargetTable->ReadNextRecordId()
                           ? TargetTable->SetNextRecordId(TDozDataFile::CounterAfter(HighestId))
                           : 0;
  const int16_t Counted = Heap != nullptr ? Heap->StoreDeferredRecordCount() : 0;
  const int16_t Built = WorkTable ? TargetTable->BuildDeferredIndexes(IdsRising) : 0;
  Tgt->Flush(true);
  if (!Stopped && ProgFun) ProgFun(Total, Total);
  Tgt->EndWrite();
  Src->EndRead();
  if (Stopped) return RecordError(114, {});
  if (RunEnded < 0) return RunEnded;
  if (Moved < 0) return Moved;
  if (Counted < 0) return Counted;
  if (Built < 0) return Built;
  if (Result == -19 || Result == 19 || Result == 1) return Copied;
  return Result < 0 ? Result : Copied;
}

// ======== restructuring ========

int16_t TDozTableDefinition::AlterTable(TDozRltnIdx RltnIdx, const String& Language,
                                        TDozEncryptionMethod NewEncryptionMethod,
                                        const String& NewKey, int16_t NewLevel, int32_t Capacity,
                                        TDozColumnDefs* ColumnDefs, TDozCandidateKeyDefs* KeyDefs,
                                        TDozNamedDefs* CheckDefs,
                                        TDozForeignKeyDefs* ForeignKeyDefs,
                                        const TDozTransferVector& Transfer,
                                        const TDozProgressFunc& ProgFun) {
  auto* Old = AsBaseTable(FCatalog.GetRelation(RltnIdx));
  if (Old == nullptr || (Old->Rights() & kRestructureRights) != kRestructureRights)
    return RecordError(66, {Old != nullptr ? Old->StdName() : String()});
  // A transaction's log refers to the files a restructuring replaces: it could not be undone.
  if (FServices.IsolationLevel() != tilNone) return RecordError(183, {});
  if (FCatalog.GetRelationCount() + 2 > kMaxCatalogRelations) return RecordError(94, {});
  if (const int16_t Result = Old->BeginExclusive(); Result < 0) return Result;
  Old->EndExclusive();
  if (NewLevel < 1 || NewLevel > 6) NewLevel = 6;

  const String OldFileName = Old->FileName();
  const uint16_t OldRights = Old->Rights();
  const bool IsRelFile = SameFolded(FileExtension(OldFileName), u".rel");
  const String OldKey = Old->Key();
  const String Key = NewEncryptionMethod == temNone ? NewKey : (NewKey.empty() ? OldKey : NewKey);
  const String OldBase = ExtractFileBaseName(OldFileName);
  const String WorkName = FCatalog.CalcTableFileName(
      DirectoryOf(OldFileName) + u"~" + OldBase, NewLevel, IsRelFile);

  // The index definitions of the new table: the old user indexes, with renamed columns.
  const auto Renamed = [&](String Text) {
    for (int32_t K = 0; K < Transfer.Size; ++K) {
      const String OldName = Old->GetColumnDef(Transfer.FieldNos[0][K])->Name;
      const TDozColumnDef* New = ColumnDefs != nullptr && Transfer.FieldNos[1][K] >= 1 &&
                                         Transfer.FieldNos[1][K] <= ColumnDefs->Count()
                                     ? ColumnDefs->GetColumnDef(Transfer.FieldNos[1][K] - 1)
                                     : nullptr;
      if (New != nullptr && OldName != New->Name)
        Text = TTPlScanner::ReplaceIdentifierInIndexSpec(Text, OldName, New->Name);
    }
    return Text;
  };
  TDozNamedDefs IndexDefs;
  for (TDozIndexNo No = 0; No <= Old->GetLastIndexNo(); ++No) {
    TDozIndexFile* Index = Old->GetIndexFile(No);
    if (Index == nullptr || Old->GetIndexKind(Index->Name()) != tikUser) continue;
    // An index not used since it was created or the table opened has no definition loaded yet.
    Old->CheckIndexOpen(No, false);
    const TDozSortDef* Def = Index->IndexDef();
    if (Def == nullptr) continue;
    String Spec = Old->GetIndexSpecification(No, true, false, 0, false);
    IndexDefs.Add(std::make_unique<TDozSortDef>(ExtractFileBaseName(Index->Name()), Renamed(Spec),
                                                Def->IsUnique, Def->IsCalculated));
  }
  // The last indexes that are not unique are built after the copy, from the sorted records at
  // once instead of entry by entry; the unique ones before them refuse duplicates as records come.
  int32_t FirstLater = IndexDefs.Count();
  while (FirstLater > 0 &&
         !static_cast<TDozSortDef*>(IndexDefs.GetNamedDef(FirstLater - 1))->IsUnique)
    --FirstLater;
  TDozNamedDefs EagerIndexDefs;
  std::vector<const TDozSortDef*> LaterIndexDefs;
  for (int32_t I = 0; I < IndexDefs.Count(); ++I) {
    const auto* Def = static_cast<TDozSortDef*>(IndexDefs.GetNamedDef(I));
    if (I < FirstLater)
      EagerIndexDefs.Add(std::make_unique<TDozSortDef>(Def->Name(), Def->Source(), Def->IsUnique,
                                                       Def->IsCalculated));
    else
      LaterIndexDefs.push_back(Def);
  }
  if (ColumnDefs != nullptr)
    if (auto* Id = dynamic_cast<TDozRecordIdColumnDef*>(ColumnDefs->FindFirst(kColumnTypeRecordId)))
      Id->SetIndexSpec(Renamed(Id->IndexSpec()));

  // Reopens the old table as it was after a failure; the failure stays the last error.
  const auto Restore = [&](int16_t Failure) {
    const int16_t Code = FServices.LastErrorCode();
    const String Msg = FServices.LastErrorMsg();
    // Only the cursors on the table may stay while it closes.
    FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
    FCatalog.TryCloseRelation(RltnIdx, true, false);
    Old->SetFileName(OldFileName);
    Old->SetRights(OldRights);
    Old->SetKey(OldKey);
    FCatalog.ReopenRelation(RltnIdx, false, false);
    FServices.StoreLastError(Code, Msg);
    return Failure;
  };

  FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
  const auto CatalogAccessorBack = [&] {
    auto Accessor = std::make_unique<TDozAccessor>(*Old, u"Catalog");
    Accessor->SetName(u"Catalog");
    FCatalog.AccessorSet().AddAccessor(std::move(Accessor));
  };
  // A table open for every access, with no relation tables and used by no cursor, is copied as it
  // is open: closed and reopened it would be the same (it gets a fresh catalog accessor alike).
  int16_t Result = 0;
  if (OldRights == kRightsAccessMask && !HasRelationColumn(*Old) && Old->Active() &&
      FCatalog.IsRelationUnused(RltnIdx) == 0) {
    CatalogAccessorBack();
  } else {
    Result = FCatalog.TryCloseRelation(RltnIdx, true, false);
    if (Result == -175) {
      FCatalog.CloseUnneededTables(false, false);
      Result = FCatalog.TryCloseRelation(RltnIdx, true, false);
    }
    if (Result < 0) {
      // Still open: it only needs its catalog accessor back.
      CatalogAccessorBack();
      return Result;
    }
    Old->SetRights(kRightsAccessMask);
    Result = FCatalog.ReopenRelation(RltnIdx, false, true);
    if (Result < 0) return Restore(Result);
  }

  Result = DeleteTable(WorkName, Key, rfmAll, {});
  if (Result == -37) Result = 0;
  if (Result < 0) return Restore(Result);
  // A mark left with it (a crash before the old table's files went) marks nothing now.
  const String WholeMark = WholeWorkTableMark(WorkName);
  TdwFileSystem* MarkFs = FileSystemOf(WholeMark);
  const auto DropMark = [&] {
    if (MarkFs != nullptr && MarkFs->FileExists(WholeMark)) MarkFs->DeleteFile(WholeMark);
  };
  DropMark();
  FMakingWorkTable = true;
  Result = CreateTable(WorkName, Language, NewEncryptionMethod, Key, NewLevel, Capacity,
                       ColumnDefs, KeyDefs, CheckDefs, ForeignKeyDefs, &EagerIndexDefs, rfmList,
                       Old);
  if (Result < 0) return Restore(Result);
  // The work table counts only once it is synced, before the old table's files go: its syncs
  // wait from its first set-up (which builds its automatic indexes) to the end of the copy.
  const TDozRltnIdx Work = FCatalog.OpenWorkTable(WorkName, Key);
  if (Work < 0) {
    DeleteTable(WorkName, Key, rfmNone, {});
    return Restore(Work);
  }
  FCatalog.GetAccessor(RltnIdx)->SetAccess(kAccessRecordNo, false);
  auto* WorkTable = dynamic_cast<TDozBaseTable*>(FCatalog.GetRelation(Work));
  int32_t Copied = CopyRecords(RltnIdx, Work, Transfer, nullptr, false, ProgFun, true);
  // The copied records go on their way to the disk while the later indexes are built.
  if (Copied >= 0 && WorkTable != nullptr && !LaterIndexDefs.empty() &&
      WorkTable->StartDeferredWriteBack() < 0)
    Copied = -3;
  // Built while the syncs are deferred: their files and the name list are synced with the rest.
  for (const TDozSortDef* Def : LaterIndexDefs) {
    if (Copied < 0) break;
    TDozRelation* Target = FCatalog.GetRelation(Work);
    const int16_t Made =
        WorkTable != nullptr
            ? WorkTable->CreateUserIndex(Def->Name(), Def->Source(), false, Target->GetCapacity(), nullptr)
            : Target->CreateIndex(Def->Name(), Def->Source(), false, Target->GetCapacity(), nullptr);
    if (Made < 0) Copied = -9999;
  }
  // The work table is marked whole before its files and names are synced: the directory's sync
  // names the mark with them, and the mark counts only once the old table's files are going (a
  // crash from then on is finished by FinishRestructure, see there).
  if (Copied >= 0) {
    const int32_t Mark = MarkFs != nullptr ? MarkFs->CreateFile(WholeMark) : -1;
    if (!TdwFileSystem::IsValidHandle(Mark))
      Copied = RecordError(3, {WholeMark});
    else
      MarkFs->CloseFile(Mark);
  }
  if (WorkTable != nullptr) {
    const int16_t Synced = WorkTable->EndDeferredSyncing();
    if (Copied >= 0 && Synced < 0) Copied = Synced;
  }
  if (Copied < 0) {
    const int16_t Code = FServices.LastErrorCode();
    const String Msg = FServices.LastErrorMsg();
    DeleteTable(Work, rfmNone, {}, true);
    DropMark();
    FServices.StoreLastError(Code, Msg);
    return Restore(static_cast<int16_t>(Copied));
  }
  // The full-text indexes of the old table, made again on the new one over the renamed columns.
  for (int16_t No = 1; WorkTable != nullptr && NewLevel >= 4 && No <= Old->GetFullTextIndexCount();
       ++No) {
    if (!Old->GetFullTextIndex(No) || !Old->CheckFullTextIndexOpen(No)) continue;
    const TDozFulltextIndex& Index = *Old->GetFullTextIndex(No);
    const int16_t Made = WorkTable->CreateFullTextIndex(
        Index.Name(), Renamed(Old->GetFullTextFieldNames(No)), Index.DictionaryName(),
        NewLevel >= 6 ? Index.Separators() : String(), nullptr, nullptr);
    if (Made < 0) {
      const int16_t Code = FServices.LastErrorCode();
      const String Msg = FServices.LastErrorMsg();
      DeleteTable(Work, rfmNone, {}, true);
      DropMark();
      FServices.StoreLastError(Code, Msg);
      return Restore(Made);
    }
  }
  // The relation tables the new table still uses stay (at the lower levels they are named after
  // the column alone, so the old and the new table share them).
  std::vector<int16_t> Kept;
  TDozRelation* WorkRelation = FCatalog.GetRelation(Work);
  for (int16_t No = 1; No <= Old->GetColumnCount(); ++No)
    if (Old->GetColumnDef(No)->ColumnType() == kColumnTypeRelation &&
        HasRelTable(WorkRelation, Old->CalcRelTableFileName(Old->GetColumnDef(No)->Name)))
      Kept.push_back(No);
  // The new table is on the disk whole before the old one goes.
  WorkRelation->Flush(true);
  // The catalog's own accessor goes first: the cursors on the table are all that may use it.
  FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
  Result = DeleteTable(RltnIdx, Kept.empty() ? rfmAll : rfmList, Kept, false);
  if (Result < 0) return Result;
  // The work table's files are named while it is open and renamed once it is closed, as
  // RenameTable would after opening it once more; relation tables named after the work table are
  // renamed with it by RenameTable.
  const bool OwnRelTables = WorkTable == nullptr || HasRelationColumn(*WorkTable);
  TStringList WorkFiles;
  const String WorkStd = OwnRelTables ? String() : WorkTable->StdName();
  if (!OwnRelTables) WorkTable->GetFileNames(WorkFiles);
  const bool WorkClosed = FCatalog.TryCloseRelation(Work, true, true) >= 0;
  const String Target = FCatalog.CalcTableFileName(
      DirectoryOf(OldFileName) + OldBase, NewLevel, IsRelFile);
  if (OwnRelTables || !WorkClosed) {
    Result = RenameTable(WorkName, Target, Key);
  } else {
    Result = RenameTableFiles(WorkName, WorkFiles, Target);
    if (Result >= 0)
      RenameRegisteredTable(FCatalog, WorkStd, ExtractFileBaseName(Target));
  }
  // Renamed and synced: the mark has served (one left by a failure here finishes the renames at
  // the table's next opening).
  if (Result >= 0) DropMark();
  FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
  Old->SetFileName(Result >= 0 ? Target : WorkName);
  Old->SetRights(OldRights);
  Old->SetKey(Key);
  int16_t Reopened = FCatalog.ReopenRelation(RltnIdx, false, false);
  // The relation tables are those of the new file now.
  if (Reopened >= 0) Reopened = FCatalog.OpenRelTables(RltnIdx);
  // The cursors on the table read the new records, whose size may have changed.
  if (Reopened >= 0) Old->NotifyRelationChanged();
  return Result < 0 ? Result : (Reopened < 0 ? Reopened : 0);
}

bool FinishRestructure(TdwFileSystem& Fs, const String& FileName) {
  const String Dir = DirectoryOf(FileName);
  const String Work = u"~" + ExtractFileBaseName(FileName);
  const String Mark = Dir + Work + kWholeWorkTableExt;
  if (!Fs.FileExists(Mark)) return false;
  // The work table's files ("~name.ext") and those of the relation tables named after it
  // ("~name!..."); its data file is renamed last, as the restructuring does.
  std::vector<String> Names;
  String DataName;
  TdwFindFileRec Rec;
  for (bool Found = Fs.FindFirstFile(Dir + Work + u"*", faAnyFile & ~faDirectory, Rec); Found;
       Found = Fs.FindNextFile(Rec)) {
    const String Name = Rec.Name;
    if ((Rec.Attr & faDirectory) != 0 || Name.size() <= Work.size() ||
        !SameFolded(Name.substr(0, Work.size()), Work))
      continue;
    const char16_t Next = Name[Work.size()];
    if (Next == u'!') {
      Names.push_back(Name);
    } else if (Next == u'.') {
      const String Ext = Name.substr(Work.size());
      if (SameFolded(Ext, kWholeWorkTableExt)) continue;
      if (SameFolded(Ext, u".tdbt") || SameFolded(Ext, u".dat") || SameFolded(Ext, u".rel"))
        DataName = Name;
      else
        Names.push_back(Name);
    }
  }
  Fs.FindFileClose(Rec);
  if (DataName.empty()) return false;
  Names.push_back(DataName);
  for (const String& Name : Names) {
    const String Target = Dir + Name.substr(1);
    // A file of the old table still there: its deletions all came before the first rename.
    if (Fs.FileExists(Target) && !Fs.DeleteFile(Target)) return false;
    if (!Fs.RenameFile(Dir + Name, Target)) return false;
  }
  if (!Fs.SyncDirectory(Dir.empty() ? String(u".") : Dir)) return false;
  Fs.DeleteFile(Mark);
  return true;
}

// ======== renaming, deleting, removing ========

int16_t TDozTableDefinition::RenameTableFiles(const String& OldPath, const TStringList& Files,
                                              const String& NewPath) {
  const String OldBase = ExtractFileBaseName(OldPath);
  const String NewBase = ExtractFileBaseName(NewPath);
  int16_t Result = 0;
  // The directories whose entries changed, synced once the renames are done.
  std::vector<std::pair<TdwFileSystem*, String>> Changed;
  // The data file goes last: while it keeps the old name, what the table's other files are
  // called is finished by FinishRestructure after a crash (the restructure's renames).
  std::vector<int32_t> Order;
  for (int32_t I = 0; I < Files.Count(); ++I)
    if (!SameFolded(Files[I], OldPath)) Order.push_back(I);
  for (int32_t I = 0; I < Files.Count(); ++I)
    if (SameFolded(Files[I], OldPath)) Order.push_back(I);
  for (const int32_t I : Order) {
    String Dir, Base, Ext;
    SplitFileName(Files[I], Dir, Base, Ext);
    if (Base.size() < OldBase.size() || !SameFolded(Base.substr(0, OldBase.size()), OldBase)) continue;
    const String Renamed = Dir + NewBase + Base.substr(OldBase.size()) + Ext;
    TdwFileSystem* Fs = FileSystemOf(Files[I]);
    // An index the table knows but never built has no file.
    if (Fs != nullptr && !Fs->FileExists(Files[I])) continue;
    if (Fs == nullptr || !Fs->RenameFile(Files[I], Renamed)) {
      Result = RecordError(155, {Files[I]});
      continue;
    }
    if (std::find(Changed.begin(), Changed.end(), std::pair{Fs, Dir}) == Changed.end())
      Changed.emplace_back(Fs, Dir);
  }
  for (const auto& [Fs, Dir] : Changed)
    if (!Fs->SyncDirectory(Dir.empty() ? String(u".") : Dir) && Result >= 0)
      Result = RecordError(3, {Dir});
  return Result;
}

int16_t TDozTableDefinition::RenameTable(const String& OldName, const String& NewName,
                                         const String& Key) {
  const String NewStd = TDozRelation::CalcStdTableName(NewName);
  if (TDozRelation* R = FCatalog.FindRelation(NewStd); R != nullptr && R->Active())
    return RecordError(35, {NewName});
  TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(TDozRelation::CalcStdTableName(OldName));
  bool Reopen = false;
  uint16_t Rights = kRightsAccessMask;
  String OldPath = OldName;
  if (RltnIdx > 0 && !FCatalog.GetRelation(RltnIdx)->Exclusive()) {
    Rights = FCatalog.GetRelation(RltnIdx)->Rights();
    if (auto* Open = AsBaseTable(FCatalog.GetRelation(RltnIdx))) OldPath = Open->FileName();
    if (const int16_t Result = FCatalog.TryCloseRelation(RltnIdx, true, true); Result < 0) return Result;
    RltnIdx = 0;
    Reopen = true;
  }
  if (RltnIdx <= 0) {
    RltnIdx = FCatalog.OpenTable(OldPath, Key, kRightsAccessMask | kRightsExclusive, true, false, true);
    if (RltnIdx < 0) return RltnIdx;
  }
  auto* Table = AsBaseTable(FCatalog.GetRelation(RltnIdx));
  if (Table == nullptr) return RecordError(155, {OldName});
  const String OldStd = Table->StdName();
  const String Dir = DirectoryOf(Table->FileName());
  const String NewPath = FCatalog.CalcTableFileName(
      ExtractFileDirCompat(NewName).empty() ? Dir + FileNamePart(NewName) : NewName,
      Table->GetLevel(), SameFolded(FileExtension(Table->FileName()), u".rel"));
  // What is renamed, gathered while everything is open: the table's relation tables, then the
  // table itself. The files are renamed once closed, so that no handle or lock entry stays.
  struct TRenamed {
    TDozRltnIdx RltnIdx;
    String OldPath;
    String NewPath;
    TStringList Files;
  };
  std::vector<TRenamed> RelTables;
  for (int16_t No = 1; No <= Table->GetColumnCount(); ++No) {
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(Table->GetColumnDef(No));
    if (Adl == nullptr || Adl->ColumnType() != kColumnTypeRelation || Adl->LinkedRltnIdx <= 0) continue;
    auto* RelTable = AsBaseTable(FCatalog.GetRelation(Adl->LinkedRltnIdx));
    if (RelTable == nullptr) continue;
    const String RelNew = Dir + TDozRelation::CalcRelTableFileName(
                                    ExtractFileBaseName(NewPath), Adl->Name, Table->GetLevel());
    if (RelNew == RelTable->FileName()) continue;
    RelTable->Flush(true);
    RelTables.push_back({Adl->LinkedRltnIdx, RelTable->FileName(), RelNew, {}});
    RelTable->GetFileNames(RelTables.back().Files);
  }
  Table->Flush(true);
  TStringList Files;
  Table->GetFileNames(Files);
  const String TablePath = Table->FileName();
  FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
  FCatalog.CloseRelation(RltnIdx, false, false);
  int16_t Result = 0;
  for (TRenamed& Rel : RelTables) {
    FCatalog.AccessorSet().DeleteAccessor(Rel.RltnIdx);
    FCatalog.CloseRelation(Rel.RltnIdx, false, true);
    if (const int16_t Renamed = RenameTableFiles(Rel.OldPath, Rel.Files, Rel.NewPath); Renamed < 0)
      Result = Renamed;
  }
  if (Result >= 0) Result = RenameTableFiles(TablePath, Files, NewPath);
  FCatalog.FreeRelation(RltnIdx);
  if (Result >= 0) RenameRegisteredTable(FCatalog, OldStd, ExtractFileBaseName(NewPath));
  if (Result >= 0 && Reopen) {
    const TDozRltnIdx Again = FCatalog.OpenTable(NewPath, Key, Rights, true, false, false);
    if (Again < 0) return Again;
  }
  return Result;
}

int16_t TDozTableDefinition::DeleteTable(TDozRltnIdx RltnIdx, TRelFieldsMode RelFieldsMode,
                                         const std::vector<int16_t>& RelFieldsToSave, bool Remove) {
  TDozRelation* R = FCatalog.GetRelation(RltnIdx);
  auto* Table = AsBaseTable(R);
  if (Table == nullptr) return RecordError(155, {R != nullptr ? R->StdName() : String()});
  if (FCatalog.IsRelationUnused(RltnIdx) < 0) return RecordError(175, {Table->StdName()});
  if (!Table->Exclusive() && Table->BeginExclusive() < 0) return RecordError(103, {Table->StdName()});
  TStringList Files;
  Table->GetFileNames(Files);
  std::vector<String> RelTables;
  const String Dir = DirectoryOf(Table->FileName());
  if (RelFieldsMode != rfmNone)
    for (int16_t No = 1; No <= Table->GetColumnCount(); ++No)
      if (Table->GetColumnDef(No)->ColumnType() == kColumnTypeRelation &&
          !(RelFieldsMode == rfmList && Listed(RelFieldsToSave, No)))
        RelTables.push_back(Dir + Table->CalcRelTableFileName(Table->GetColumnDef(No)->Name));
  // Cleared first: unregistering closes the snapshots, and a temporary table is deleted on
  // closing, which would come back here.
  const bool WasTemporary = Table->Temporary;
  Table->Temporary = false;
  if (RltnIdx > 2) UnregisterTable(FCatalog, Table->StdName());
  int16_t Result = FCatalog.TryCloseRelation(RltnIdx, true, Remove);
  if (Result < 0) return Result;
  for (int32_t I = 0; I < Files.Count(); ++I) {
    TdwFileSystem* Fs = FileSystemOf(Files[I]);
    if (Fs == nullptr || !Fs->FileExists(Files[I])) continue;
    if (!Fs->DeleteFile(Files[I])) Result = RecordError(155, {Files[I]});
  }
  if (WasTemporary) EndPrivateTemporaryFiles(Files[0]);
  for (const String& RelTable : RelTables) {
    const int16_t Deleted = DeleteTable(RelTable, String(), rfmNone, {});
    if (Deleted < 0) Result = Deleted;
  }
  return Result;
}

int16_t TDozTableDefinition::DeleteTable(const String& TableName, const String& Key,
                                         TRelFieldsMode RelFieldsMode,
                                         const std::vector<int16_t>& RelFieldsToSave) {
  TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(TDozRelation::CalcStdTableName(TableName));
  if (RltnIdx <= 0) RltnIdx = FCatalog.TryOpenTable(TableName, Key, kRightsAccessMask, true, true);
  if (RltnIdx < 0) return RltnIdx;
  return DeleteTable(RltnIdx, RelFieldsMode, RelFieldsToSave, true);
}

int16_t TDozTableDefinition::DropTable(const String& TableName, const String& Key) {
  TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(TDozRelation::CalcStdTableName(TableName));
  if (RltnIdx <= 0) RltnIdx = FCatalog.TryOpenTable(TableName, Key, kRightsAccessMask, true, true);
  if (RltnIdx < 0) return RltnIdx;
  TDozRelation* Parent = FCatalog.GetRelation(RltnIdx);
  if (Parent == nullptr) return RecordError(155, {TableName});
  int16_t Refused = 0;
  ForEachForeignKeyNaming(FCatalog, *Parent,
                          [&](TDozRelation& Child, const TDozForeignKeyDef& Rule) {
                            if (&Child == Parent) return true;
                            Refused = RecordError(180, {Rule.Name()});
                            return false;
                          });
  if (Refused < 0) return Refused;
  return DeleteTable(RltnIdx, rfmAll, {}, true);
}

int16_t TDozTableDefinition::RemoveTable(const String& TableName) {
  const String StdName = TDozRelation::CalcStdTableName(TableName);
  UnregisterTable(FCatalog, StdName);
  const TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(StdName);
  if (RltnIdx > 0) return FCatalog.TryCloseRelation(RltnIdx, true, true);
  return 0;
}

// ======== full text kept in relation tables ========

int32_t TDozTableDefinition::CreateFullTextIndex(
    TDozRltnIdx RltnIdx, const String& RelationFieldName, const String& Fields,
    const String& ExtendedCharSet, int16_t MaskFieldNo, int32_t Cut, const String& ContraIndex,
    int32_t Mode, int32_t Step, const TDozProgressFunc& ProgressFunc, int32_t& SizeRelTable,
    int32_t& SizeIndexTable, int32_t& CountRecordsRead) {
  const std::vector<String> StopWords = LoadWordListFile(ContraIndex);
  return BuildRelationFullTextIndex(FServices, RltnIdx, RelationFieldName, CountRecordsRead,
                                    SizeIndexTable, SizeRelTable, ProgressFunc, Step, Mode, Cut,
                                    StopWords, ExtendedCharSet, Fields, MaskFieldNo);
}

}  // namespace doz
