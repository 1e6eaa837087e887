/*
 * Runs the SQL statements that define or change tables and indexes, by turning a parsed command
 * tree into calls on the table definition and the base table. OpenTables comes first: it sets up
 * an empty context and, where the command needs an existing table, opens it. Execute then looks
 * the table up again by name, because the state may have changed in between. ALTER TABLE is the
 * long path: it builds complete new lists of columns, keys, checks and foreign keys beside the old
 * table, and hands them over in one call at the end. Failures are recorded as the last error in
 * the catalog's services and returned as negative numbers.
 */
#include "engine/sql/DozDefinitionCommands.h"

#include "engine/access/DozIntegrity.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/language/TplScanner.h"
#include "engine/sql/DozSqlScanner.h"
#include "engine/storage/DozBaseTable.h"

namespace doz {

namespace {

// The same rights serve for tables opened by name and for a new table added to the catalog after
// CREATE TABLE.
constexpr uint16_t kTableRights = 15;

// Copies of the candidate keys among named definitions.
void AddKeyCopies(const TDozNamedDefs& From, TDozCandidateKeyDefs& To) {
  // Definitions of another kind fail the cast and are passed over. The target gets a clone, so the
  // command tree keeps its own keys and later deletions from the target list leave the tree alone.
  for (int32_t I = 0; I < From.Count(); ++I)
    if (auto* Key = dynamic_cast<const TDozCandidateKeyDef*>(From.GetItem(I)))
      To.Add(static_cast<TDozCandidateKeyDef*>(Key->Clone().release()));
}

// Works as AddKeyCopies does, for the foreign keys: clones are added and definitions of another
// kind are skipped.
void AddForeignKeyCopies(const TDozNamedDefs& From, TDozForeignKeyDefs& To) {
  for (int32_t I = 0; I < From.Count(); ++I)
    if (auto* Key = dynamic_cast<const TDozForeignKeyDef*>(From.GetItem(I)))
      To.Add(static_cast<TDozForeignKeyDef*>(Key->Clone().release()));
}

// The scanner's reading position, which the grammar alone uses: the end of the current token.
class TTokenSpans : public TSqlScanner {
 public:
  int32_t TokenEnd() const { return SaveState().StatementPos; }
};

// A formula's or check's text with every column name OldName written NewName, the rest of the
// text as it stands. SQL text is cut by the SQL scanner, whose quoted names («[a]») the
// procedural scanner reads as three tokens: a renamed column there read back as « a2 » (50).
String RenamedColumn(const String& Text, TDozExpressionSyntax Syntax, const String& OldName,
                     const String& NewName) {
  // Only this one syntax goes through the SQL scanner below; text of other kinds is left to the
  // procedural scanner's own replacement.
  if (Syntax != tesReradUVI)
    return TTPlScanner::ReplaceIdentifierInDefinition(Text, OldName, NewName);
  TTokenSpans Scanner;
  Scanner.SetStatementText(Text);
  String Renamed;
  // Kept is the offset, counted from 0, of the first character of Text not yet copied. Each match
  // copies the stretch before it and then the new name, so spacing and letter case elsewhere
  // survive.
  size_t Kept = 0;
  try {
    Scanner.InitParsing(nullptr);
    for (; Scanner.LastTokenType() != sqltEndOfStatement; Scanner.NextToken()) {
      const TSqlTokenType Type = Scanner.LastTokenType();
      // Only names are compared, without regard to case, so a string literal with the same letters
      // as the column is not renamed.
      if ((Type != sqltIdentifier && Type != sqltReference) ||
          CompareTextFolded(Scanner.LastTokenString(), OldName) != 0)
        continue;
      // Scanner positions count from 1 and substr offsets from 0, hence the -1 here and at the
      // token's end.
      const auto At = static_cast<size_t>(Scanner.LastTokenPos() - 1);
      Renamed += Text.substr(Kept, At - Kept);
      // A bracketed name gets its brackets back, since the replaced stretch covers them: with a
      // renamed to a2, «[a] + 1» becomes «[a2] + 1».
      Renamed += Type == sqltReference ? u"[" + NewName + u"]" : NewName;
      Kept = static_cast<size_t>(Scanner.TokenEnd() - 1);
    }
  } catch (const Exception&) {
    // Text that cannot be scanned is returned whole and unchanged, never half renamed; the caller
    // gets no sign of the failure.
    return Text;
  }
  return Renamed + Text.substr(Kept);
}

template <class TList>
void DeleteNamed(TList& List, const String& Name) {
  // Runs from the end, because a deletion moves the later items down and a forward walk would skip
  // the one after it.
  for (int32_t I = List.Count() - 1; I >= 0; --I)
    if (CompareTextFolded(List.GetItem(I)->Name(), Name) == 0) List.Delete(I);
}

// A column name of a key's list, with or without the leading "$" table headers give it.
String WithoutDollarSign(const String& Name) { return !Name.empty() && Name[0] == u'$' ? Name.substr(1) : Name; }

}  // namespace

// ======== TDozDdlCommand ========

void TDozDdlCommand::GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                                         TDozRltnIdxVector& Managed, int& ReadCount,
                                         int& WriteCount, int& ManagedCount) {
  TDozCommand::GetTouchedRelations(Read, Write, Managed, ReadCount, WriteCount, ManagedCount);
  const TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(FSqlCommand->TableName());
  // A table that is not open adds nothing. That is the usual case for CREATE TABLE, whose table
  // does not exist yet.
  if (RltnIdx > 0) AddRltnIdxToVector(Managed, ManagedCount, RltnIdx);
}

void TDozDdlCommand::CreateEmptyContext() {
  // The context is given a plain pointer to the accessor set, so the set is kept in a member
  // beside it and must live as long as the context does.
  FContextAccessors = std::make_unique<TDozAccessorSet>(FCatalog, false);
  FContext = std::make_unique<TTplContext>(nullptr, FContextAccessors.get());
}

int16_t TDozDdlCommand::OpenTable(bool WithRelTables) {
  CreateEmptyContext();
  const TDozRltnIdx RltnIdx =
      FCatalog.TryOpenTable(FSqlCommand->TableName(), String(), kTableRights, WithRelTables, true);
  // The catalog's positive relation number is reduced to 0, while a negative result is passed on
  // as the error.
  return RltnIdx < 0 ? RltnIdx : 0;
}

// RltnIdx is set even when null is returned, which lets a caller tell the two failures apart: 0 or
// less means the table is not open, a positive number means the relation is open but is no base
// table.
TDozBaseTable* TDozDdlCommand::OpenBaseTable(TDozRltnIdx& RltnIdx) const {
  RltnIdx = FCatalog.FindRltnIdx(FSqlCommand->TableName());
  auto* Table = RltnIdx <= 0 ? nullptr : dynamic_cast<TDozBaseTable*>(FCatalog.GetRelation(RltnIdx));
  // An earlier command of the statement may have dropped the table opened while preparing.
  if (Table == nullptr) FCatalog.Services().SetLastError(88, {FSqlCommand->TableName()});
  return Table;
}

// ======== TDozCreateCommand ========

int16_t TDozCreateCommand::OpenTables() {
  // Only CREATE INDEX needs its table here. CREATE TABLE has none to open, and CreateFulltextIndex
  // opens its table itself during execution.
  if (dynamic_cast<TDozSqlCreateIndexCommand*>(FSqlCommand.get()) != nullptr) return OpenTable(true);
  CreateEmptyContext();
  return 0;
}

int32_t TDozCreateCommand::Execute() {
  if (auto* Table = dynamic_cast<TDozSqlCreateTableCommand*>(FSqlCommand.get()))
    return CreateTable(*Table);
  if (auto* Index = dynamic_cast<TDozSqlCreateIndexCommand*>(FSqlCommand.get()))
    return CreateIndex(*Index);
  if (auto* Fulltext = dynamic_cast<TDozSqlCreateFulltextIndexCommand*>(FSqlCommand.get()))
    return CreateFulltextIndex(*Fulltext);
  return -52;
}

int32_t TDozCreateCommand::CreateTable(TDozSqlCreateTableCommand& Tree) {
  TDozServices& Services = FCatalog.Services();
  TDozNamedDefs Checks;
  TDozColumnDefs Columns;
  TDozCandidateKeyDefs Keys{true};
  TDozForeignKeyDefs ForeignKeys{true};
  try {
    // Building a check or column definition can throw. The exception ends here as the last error
    // and -14, before the catalog has been asked to create anything.
    for (int32_t I = 0; I < Tree.CheckCount(); ++I) Checks.Add(Tree.CreateCheckDef(I, Services));
    for (int32_t I = 0; I < Tree.ColumnCount(); ++I) Columns.Add(Tree.CreateColumnDef(I, Services));
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    return -14;
  }
  AddKeyCopies(Tree.CandidateKeys(), Keys);
  AddForeignKeyCopies(Tree.ForeignKeys(), ForeignKeys);
  const int16_t Result = TDozTableDefinition(FCatalog).CreateTable(
      Tree.TableName(), Tree.Language(), Tree.SecurityLevel(), Tree.Key(), Tree.Level(),
      Tree.Capacity(), &Columns, &Keys, &Checks, &ForeignKeys, nullptr, rfmAll, nullptr);
  if (Result < 0) return -14;
  // Opened for the statements that follow; one that cannot open it reports that itself.
  FCatalog.AddTable(Tree.TableName(), Tree.Key(), kTableRights, false);
  return Result;
}

int32_t TDozCreateCommand::CreateIndex(TDozSqlCreateIndexCommand& Tree) {
  TDozRltnIdx RltnIdx = 0;
  TDozBaseTable* Table = OpenBaseTable(RltnIdx);
  // Tests the number before the pointer: a table that is not open gets error 50, while an open
  // relation without files of its own keeps error 88 and returns -1.
  if (RltnIdx <= 0) return FCatalog.Services().SetLastError(50, {Tree.TableName()});
  if (Table == nullptr) return -1;
  const int16_t Result =
      Table->CreateUserIndex(Tree.IndexName(), Tree.DozIndexExpression(), Tree.Unique(), 0, {});
  return Result < 0 ? Result : 0;
}

int32_t TDozCreateCommand::CreateFulltextIndex(TDozSqlCreateFulltextIndexCommand& Tree) {
  // OpenTables left this table unopened, so it is opened here; a failed opening skips
  // OpenBaseTable and ends in error 50.
  const TDozRltnIdx Opened =
      FCatalog.TryOpenTable(Tree.TableName(), String(), kTableRights, true, true);
  TDozRltnIdx RltnIdx = 0;
  TDozBaseTable* Table = Opened > 0 ? OpenBaseTable(RltnIdx) : nullptr;
  if (Table == nullptr) return FCatalog.Services().SetLastError(50, {Tree.TableName()});
  String Fields;
  // Joins the names with commas and no spaces: the columns a and b give «a,b».
  for (const String& Name : Tree.FieldNames) Fields += (Fields.empty() ? u"" : u",") + Name;
  const int16_t Result = Table->CreateFullTextIndex(Tree.IndexName, Fields, Tree.DictionaryName,
                                                    Tree.Separators, {}, nullptr);
  return Result < 0 ? Result : 0;
}

// ======== TDozAlterTableCommand ========

int16_t TDozAlterTableCommand::OpenTables() { return OpenTable(true); }

int32_t TDozAlterTableCommand::RefuseParentColumnChanges(TDozBaseTable& Table,
                                                         const std::vector<String>& Gone) {
  if (Gone.empty()) return 0;
  // A table whose key names them need not be open: left out, such a table failed every later
  // open.
  int32_t Refused = 0;
  ForEachForeignKeyNaming(FCatalog, Table, [&](TDozRelation& Child, const TDozForeignKeyDef& Rule) {
    // The table's own foreign keys are passed over here, because Execute rewrites them with the
    // new column names.
    if (&Child == &Table) return true;
    for (int32_t C = 0; C < Rule.ParentColumnCount(); ++C)
      for (const String& Name : Gone)
        if (CompareTextFolded(WithoutDollarSign(Rule.GetParentColumnName(C)), Name) == 0) {
          FCatalog.Services().SetLastError(180, {Rule.Name()});
          Refused = -60;
          return false;
        }
    return true;
  });
  return Refused;
}

int32_t TDozAlterTableCommand::Execute() {
  TDozSqlAlterTableCommand& Tree = SqlAlterTableCommand();
  TDozServices& Services = FCatalog.Services();
  TDozRltnIdx RltnIdx = 0;
  TDozBaseTable* Table = OpenBaseTable(RltnIdx);
  if (Table == nullptr) return -1;
  // A level or capacity below 1, or an empty language, means the statement did not give one, so
  // the table's present value is kept.
  const int16_t Level = Tree.Level() < 1 ? Table->Level() : Tree.Level();
  const int32_t Capacity = Tree.Capacity() < 1 ? Table->GetCapacity() : Tree.Capacity();
  const String Collation = Tree.Language().empty() ? Table->GetCollationName() : Tree.Language();
  TDozEncryptionMethod Method = Tree.EncryptionMethod();
  String Key = Tree.Key();
  // Without an ENCRYPTION option the table keeps its method and key (so it stays encrypted).
  if (Method == temDefault || (Method == temClassic && Key.empty())) {
    Method = Table->GetEncryptionMethod();
    Key = Table->Key();
  }

  TDozColumnDefs Columns;
  TDozTransferVector Transfer;
  // Transfer pairs an old column number in row 0 with its new number in row 1, both counted from
  // 1. It starts as the identity, so three columns give 1-1, 2-2, 3-3. Added columns get no pair,
  // as they have no old data to take.
  for (int16_t No = 1; No <= Table->ColumnCount(); ++No) {
    Columns.Add(Table->GetColumnDef(No)->Clone());
    Transfer.FieldNos[0][Transfer.Size] = No;
    Transfer.FieldNos[1][Transfer.Size] = No;
    ++Transfer.Size;
  }
  std::vector<std::pair<String, String>> Renames;  // old and new name of each column renamed
  std::vector<String> Gone;                          // the old names of the columns renamed or dropped
  for (int32_t I = 0; I < Tree.ColumnDefinitionCount(); ++I) {
    const String& OldName = Tree.GetOldColumnName(I);
    TDozSqlColumnDefinition* Definition = Tree.GetColumnDefinition(I);
    try {
      if (OldName.empty()) {
        if (Definition != nullptr) Columns.Add(Tree.CreateColumnDef(I, Services));
        continue;
      }
      // The search runs in the list as changed so far, so a later clause must use the name an
      // earlier rename gave.
      const int32_t Index = Columns.Find(OldName);
      if (Index < 0) {
        Services.SetLastError(14, {OldName});
        return -60;
      }
      // An old name without a definition drops the column. Its pair is removed and the higher new
      // numbers move down by one: dropping the second of three columns gives Index 1 and Target 2,
      // and leaves the pairs 1-1 and 3-2.
      if (Definition == nullptr) {
        Columns.Delete(Index);
        Columns.ColumnDefChanged();
        const auto Target = static_cast<int16_t>(Index + 1);
        int32_t Kept = 0;
        for (int32_t P = 0; P < Transfer.Size; ++P) {
          int16_t To = Transfer.FieldNos[1][P];
          if (To == Target) continue;
          if (To > Target) --To;
          Transfer.FieldNos[0][Kept] = Transfer.FieldNos[0][P];
          Transfer.FieldNos[1][Kept] = To;
          ++Kept;
        }
        Transfer.Size = Kept;
        Gone.push_back(OldName);
      } else if (Definition->SqlType() == sqlNone) {
        const String& NewName = Definition->ColumnName();
        for (int32_t C = 0; C < Columns.Count(); ++C) {
          TDozColumnDef* Column = Columns.GetColumnDef(C);
          if (auto* Id = dynamic_cast<TDozRecordIdColumnDef*>(Column))
            Id->SetIndexSpec(TTPlScanner::ReplaceIdentifierInIndexSpec(Id->IndexSpec(), OldName, NewName));
          // A formula or default that names the column follows the new name.
          const TDozCalculation* Calculation = Column->Calculation();
          if (Calculation == nullptr) continue;
          const String Source =
              RenamedColumn(Calculation->Source(), Calculation->Kind(), OldName, NewName);
          // A formula that does not mention the column keeps its present calculation; only changed
          // text is compiled again.
          if (Source == Calculation->Source()) continue;
          std::unique_ptr<TDozCalculation> Renamed = Services.CreateCalculation(Calculation->Kind(), Source);
          if (Renamed == nullptr) throw EDozEngine(25, {Source});
          Column->SetCalculation(std::move(Renamed));
        }
        Columns.GetColumnDef(Index)->Name = NewName;
        Renames.emplace_back(OldName, NewName);
        Gone.push_back(OldName);
      } else {
        std::unique_ptr<TDozColumnDef> Modified = Tree.CreateColumnDef(I, Services);
        // A changed definition takes over the place and the name of the old column, so the pair in
        // Transfer still fits and keys naming the column stay valid.
        Modified->Name = Columns.GetColumnDef(Index)->Name;
        Columns.Replace(Index, std::move(Modified));
      }
    } catch (const EDozEngine& E) {
      Services.SetLastError(E);
      return -60;
    }
  }

  // The table's keys name its columns as they are called after the renames.
  const auto NewColumnName = [&Renames](const String& Name) {
    String Result = Name;
    // The renames are applied in statement order, each to the result of the one before. This lets
    // columns trade names: with a to t, b to a and t to b, the name a ends as b, and b ends as a.
    for (const auto& [OldName, NewName] : Renames)
      if (CompareTextFolded(Result, OldName) == 0) Result = NewName;
    return Result;
  };
  // Checked before AlterTable is called; up to here only local lists have changed, so a refusal
  // leaves the table as it was.
  if (const int32_t Refused = RefuseParentColumnChanges(*Table, Gone); Refused < 0) return Refused;
  TDozCandidateKeyDefs Keys{true};
  for (int32_t I = 0; I < Table->KeyDefs().Count(); ++I) {
    const TDozCandidateKeyDef* Old = Table->KeyDefs().GetItem(I);
    auto Key = std::make_unique<TDozCandidateKeyDef>(Old->Name(), String(), Old->IsPrimaryKey());
    for (int32_t C = 0; C < Old->ColumnCount(); ++C) Key->AddColumnName(NewColumnName(Old->GetColumnName(C)));
    Keys.Add(Key.release());
  }
  // The table's checks are made anew from their text, following the columns renamed, as its
  // formulas are: a copy of a check's condition carries no context to prepare it in, and
  // every ALTER TABLE of a table with a check failed (37, the work table "~t" not found).
  TDozNamedDefs Checks;
  try {
    for (int32_t I = 0; I < Table->ConstraintCount(); ++I) {
      const TDozCheckDef* Check = Table->GetConstraint(I);
      // A check without a condition has no text to rename in, so a plain copy will do.
      if (Check->Condition() == nullptr) {
        Checks.Add(Check->Clone());
        continue;
      }
      String Source = Check->Condition()->Source();
      for (const auto& [OldName, NewName] : Renames)
        Source = RenamedColumn(Source, Check->Condition()->Syntax(), OldName, NewName);
      std::unique_ptr<TDozCondition> Condition =
          Services.CreateCondition(Check->Condition()->Syntax(), Source);
      if (Condition == nullptr) throw EDozEngine(25, {Source});
      Checks.Add(std::make_unique<TDozCheckDef>(Check->Name(), std::move(Condition)));
    }
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    return -60;
  }
  // The foreign keys name their columns as they are called after the renames, and so do one
  // another's parent columns where the key refers to the table itself (the copy named the old
  // column, and the new table was refused with 98).
  const auto NewListedName = [&NewColumnName](const String& Name) {
    // Looks the name up without its leading "$" and puts the sign back afterwards: with a renamed
    // to b, «$a» becomes «$b».
    return (Name != WithoutDollarSign(Name) ? String(u"$") : String()) + NewColumnName(WithoutDollarSign(Name));
  };
  TDozForeignKeyDefs ForeignKeys{true};
  for (int32_t I = 0; I < Table->IntegrityRuleCount(); ++I) {
    const auto* Old = static_cast<const TDozForeignKeyDef*>(Table->GetIntegrityRule(I));
    auto Key = std::make_unique<TDozForeignKeyDef>(Old->Name(), String(), Old->ParentTableName(), String(),
                                                   Old->UpdateAction(), Old->DeleteAction());
    for (int32_t C = 0; C < Old->ColumnCount(); ++C) Key->AddColumnName(NewListedName(Old->GetColumnName(C)));
    // Parent columns follow the renames only when the key refers to this same table. Another
    // table's columns may share an old name and must stay as they are.
    const bool OwnParent = CompareTextFolded(Old->ParentTableName(), Table->StdName()) == 0;
    for (int32_t C = 0; C < Old->ParentColumnCount(); ++C)
      Key->AddParentColumnName(OwnParent ? NewListedName(Old->GetParentColumnName(C))
                                         : Old->GetParentColumnName(C));
    ForeignKeys.Add(Key.release());
  }
  // Deletions come before the statement's new constraints are added, so one statement can drop a
  // constraint and add another of the same name. The name is tried in all three lists, as it does
  // not tell the kind.
  for (int32_t I = 0; I < Tree.DeletedConstraintCount(); ++I) {
    const String& Name = Tree.GetDeletedConstraintName(I);
    DeleteNamed(Keys, Name);
    Checks.DeleteByName(Name);
    DeleteNamed(ForeignKeys, Name);
  }
  AddKeyCopies(Tree.CandidateKeys(), Keys);
  try {
    for (int32_t I = 0; I < Tree.CheckConstraintCount(); ++I)
      Checks.Add(Tree.CreateCheckDef(I, Services));
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    return -60;
  }
  AddForeignKeyCopies(Tree.ForeignKeys(), ForeignKeys);
  // Transfer tells the rebuild which old column feeds which new one.
  return TDozTableDefinition(FCatalog).AlterTable(RltnIdx, Collation, Method, Key, Level, Capacity,
                                                  &Columns, &Keys, &Checks, &ForeignKeys,
                                                  Transfer, {});
}

// ======== TDozUpdateIndexCommand ========

int16_t TDozUpdateIndexCommand::OpenTables() { return OpenTable(false); }

int32_t TDozUpdateIndexCommand::Execute() {
  TDozSqlUpdateIndexCommand& Tree = SqlUpdateIndexCommand();
  TDozRltnIdx RltnIdx = 0;
  TDozBaseTable* Table = OpenBaseTable(RltnIdx);
  if (Table == nullptr) return -1;
  // The name * stands for the whole group, either the full-text indexes or the ordinary ones, as
  // IsFulltext says.
  if (Tree.IndexName == u"*") {
    const int16_t Result = Tree.IsFulltext ? Table->RefreshAllFulltextIndexes() : Table->RegenIndex({});
    return Result < 0 ? -60 : Result;
  }
  if (!Tree.IsFulltext) {
    const int16_t IndexNo = Table->GetIndexNo(Tree.IndexName);
    // Ordinary index numbers start at 0, so 0 is a hit here, while a full-text number must be
    // above 0. A name not found among the ordinary indexes is still tried as a full-text index.
    if (IndexNo >= 0)
      return Table->ErzeugeIndexFile(static_cast<TDozIndexNo>(IndexNo), 0, true, {}) != 0 ? -60 : 0;
  }
  const int16_t FulltextNo = Table->GetFullTextIndexNo(Tree.IndexName);
  if (FulltextNo > 0) return Table->RefreshFullTextIndex(FulltextNo, {}, nullptr) != 0 ? -60 : 0;
  FCatalog.Services().SetLastError(36, {Tree.IndexName});
  return -16;
}

// ======== TDozDropCommand ========

int16_t TDozDropCommand::OpenTables() {
  // A table that cannot be opened is no open table to drop (its open error stays recorded).
  return OpenTable(true) < 0 ? -1 : 0;
}

int32_t TDozDropCommand::Execute() {
  TDozSqlDropCommand& Tree = SqlDropCommand();
  TDozRltnIdx RltnIdx = 0;
  TDozBaseTable* Table = OpenBaseTable(RltnIdx);
  if (Table == nullptr) return -1;
  // Dropping the table ends here; the rest handles DROP INDEX, which looks among the ordinary
  // indexes first and then the full-text ones. If both had the name, only the ordinary one would
  // go.
  if (!Tree.ForIndex()) return TDozTableDefinition(FCatalog).DropTable(Tree.TableName(), String());
  const int16_t IndexNo = Table->GetIndexNo(Tree.IndexName);
  if (IndexNo >= 0)
    return Table->DeleteIndex(static_cast<TDozIndexNo>(IndexNo)) != 0 ? -60 : 0;
  const int16_t FulltextNo = Table->GetFullTextIndexNo(Tree.IndexName);
  if (FulltextNo > 0) return Table->DeleteFulltextIndex(FulltextNo) != 0 ? -60 : 0;
  FCatalog.Services().SetLastError(36, {Tree.IndexName});
  return -16;
}

}  // namespace doz
