// DozInterfaceDefinition: table definition, database services and relation functions of the flat
// interface (see DozInterfaceDefinition.h).
#include "engine/session/DozInterfaceDefinition.h"

#include <algorithm>
#include <vector>

#include "engine/access/DozDatabaseServices.h"
#include "engine/access/DozSystemTables.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozFullText.h"

namespace doz {

namespace {

// Options bit of a field description that makes the column nullable.
constexpr uint8_t kSpecNullable = 0x20;

// The quotient by 256 counts sessions from zero while session handles count from one, hence the +
// 1: handle 515 gives 515 / 256 = 2 and so session 3. The result means something only for a handle
// that ClassifyRltnHdl has accepted, because a small negative number also divides to 0 and would
// name session 1.
int16_t SessionOfRltnHdl(int16_t RltnHdl) { return static_cast<int16_t>(RltnHdl / 256 + 1); }

// The dispatch rule of a relation function: Local on the session, relation index and relation of
// a local handle, Remote on the remote session of a remote one, Invalid otherwise.
template <typename TResult, typename TRemote, typename TLocal>
TResult DispatchRltn(int16_t RltnHdl, TRemote&& Remote, TResult Invalid, TLocal&& Local) {
  // Classification comes first, so neither the relation list nor the session arithmetic is used
  // for a handle of the invalid class.
  switch (ClassifyRltnHdl(RltnHdl)) {
    case hcLocal: {
      // A handle can have the local form and still name nothing, either because there is no
      // relation list or because the list has no relation under it. Both cases end in Invalid,
      // which is why the Local functions take a reference and make no null test of their own.
      TDozRelation* R = RelationList() != nullptr ? RelationList()->GetRelation(RltnHdl) : nullptr;
      if (R == nullptr) return Invalid;
      // Local gets the relation in two forms: the index, for catalog calls, and the object itself.
      // The cast brings a differently typed result to TResult.
      return static_cast<TResult>(
          Local(LocalSessionOf(SessionOfRltnHdl(RltnHdl)), TDozCatalog::GetRltnIdx(RltnHdl), *R));
    }
    case hcRemote:
      // Only the remote session is looked up here. The relation handle reaches the other side
      // through the Remote function, which captured it from its caller.
      return static_cast<TResult>(Remote(RemoteSessionOf(SessionOfRltnHdl(RltnHdl))));
    default:
      return Invalid;
  }
}

// The same for a function that needs a base table (-17 for any other relation).
template <typename TRemote, typename TLocal>
int16_t DispatchBaseTable(int16_t RltnHdl, TRemote&& Remote, TLocal&& Local) {
  // An invalid handle and a relation that is not a base table both answer -17, so a caller cannot
  // tell them apart. A function that must distinguish them has to use DispatchRltn and do the cast
  // itself, as DozRltnDeleteFulltextIndex does.
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession& S, TDozRltnIdx I, TDozRelation& R) -> int16_t {
                                 // The pointer form of dynamic_cast gives null for another kind of
                                 // relation instead of throwing, and that null is what selects
                                 // -17.
                                 auto* Table = dynamic_cast<TDozBaseTable*>(&R);
                                 return Table != nullptr ? Local(S, I, *Table) : int16_t(-17);
                               });
}

// ---- definitions from the interface records ----

// The column of a field description at table level Level; none for the codes without one.
std::unique_ptr<TDozColumnDef> ColumnFromSpec(TDozServices& Services, const TDozFieldSpec& Spec,
                                              int16_t Level, const String& DefaultCollation) {
  // Codes rejected here give a null column without recording an error. AddDefinitions skips such a
  // spec, so the remaining columns move up.
  const int16_t Code = Spec.FldType;
  if (Code == kColumnTypeChar || Code == 14 || Code == 15 || Code > kColumnTypeGuid || Code < 0)
    return nullptr;
  // The bit is read out for the choice of data type, but Options is still handed to the column
  // with the bit in it.
  const bool Nullable = (Spec.Options & kSpecNullable) != 0;
  const String Name = FieldText(Spec.Name);
  const String Select = FieldText(Spec.SelectOrLink);
  const uint32_t Options = Spec.Options;
  std::unique_ptr<TDozColumnDef> Column;
  // Each case pairs a data type for the table level with the column class that fits it. What Param
  // and the Select text mean depends on the case, so the same spec members are read differently
  // from one code to the next.
  switch (Code) {
    case kColumnTypeString:
    case kColumnTypeWideString:
    case kColumnTypeMemo:
    case kColumnTypeWideMemo: {
      // For text columns the Select text serves as the collation name, and an empty one falls back
      // to the table's language. The column definition receives the Select text as given, not the
      // resolved collation.
      const String Collation = Select.empty() ? DefaultCollation : Select;
      // Only the two string codes use Param and the collation to find their type. The memo codes
      // share the column class but take the plain type for their code, nullability and level.
      const bool Sized = Code == kColumnTypeString || Code == kColumnTypeWideString;
      const TDozDataType* Type = Sized ? TDozDataType::GetStringType(Code, Nullable, Spec.Param, Collation, Level)
                                       : TDozDataType::GetDataType(Code, Nullable, Level);
      Column = std::make_unique<TDozTextColumnDef>(Name, Type, Options, Select);
      break;
    }
    // Only the low 16 bits of Param count here, so a Param of 0x00030002 passes 2.
    case kColumnTypeFloat:
      Column = std::make_unique<TDozNumberColumnDef>(
          Name, TDozDataType::GetFloatType(Code, Nullable, static_cast<int16_t>(Spec.Param & 0xFFFF), Level),
          Options);
      break;
    case kColumnTypeTime:
      Column = std::make_unique<TDozTimeColumnDef>(
          Name,
          TDozDataType::GetDateTimeType(Code, Nullable, static_cast<int16_t>(Spec.Param & 0xFFFF),
                                        Nullable, Level),
          Options);
      break;
    // No data type is looked up for an enumeration. Its Select text and the level go to the column
    // class directly, and the nullable bit reaches it only inside Options.
    case kColumnTypeEnum:
      Column = std::make_unique<TDozEnumColumnDef>(Name, Select, Options, Level);
      break;
    // The type is requested as not nullable whatever the spec says, although Options still carries
    // the nullable bit if it was set.
    case kColumnTypeRecordId:
      Column = std::make_unique<TDozRecordIdColumnDef>(
          Name, TDozDataType::GetDataType(Code, false, Level), Options, Select);
      break;
    // For both codes the Select text goes to the column definition as its last argument. The
    // resulting TDozAdlColumnDef is the class that the relation functions below look for with
    // dynamic_cast.
    case kColumnTypeLink:
    case kColumnTypeRelation:
      Column = std::make_unique<TDozAdlColumnDef>(
          Name, TDozDataType::GetDataType(Code, Nullable, Level), Options, Select);
      break;
    // Codes without a case of their own go to the general factory, which takes just the low 16
    // bits of the options.
    default:
      Column = TDozColumnDef::CreateColumnDef(Name, TDozDataType::GetDataType(Code, Nullable, Level),
                                              static_cast<uint16_t>(Options));
      break;
  }
  // The calculation is attached last, after the column exists, so that one place serves every
  // column class. A null column passes through without a calculation.
  const String Formula = FieldText(Spec.RangeOrFormula);
  if (Column != nullptr && !Formula.empty())
    Column->SetCalculation(Services.CreateCalculation(Formula, Level));
  return Column;
}

// The definition lists of a table from the interface records.
struct TDefinitions {
  // The lists live in a local of the exported function and are passed on by address to CreateTable
  // or AlterTable, so the TDefinitions object has to stay alive until that call has returned.
  TDozColumnDefs Columns;
  TDozCandidateKeyDefs Keys{true};
  TDozNamedDefs Checks;
  TDozForeignKeyDefs Rules{true};
  // Old column of each new one (0 for a new column), in the new columns' order.
  std::vector<int16_t> OldColumns;
};

// The lists of the specs, added to Defs.
void AddDefinitions(TDozServices& Services, const TDozTableInfo& Info, int16_t OldLevel,
                    int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                    const TDozKeySpec* KeySpecs, int16_t CheckCount,
                    const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                    const TDozIntegrityRuleSpec* RuleSpecs, TDefinitions& Defs) {
  // The table's language is the fallback collation for text columns that name none.
  const String Collation = FieldText(Info.Language);
  for (int16_t I = 0; I < FieldCount; ++I) {
    auto Column = ColumnFromSpec(Services, FieldSpecs[I], Info.Level, Collation);
    // Skipping before both appends keeps Columns and OldColumns the same length. With three specs
    // of which the second yields no column, the third becomes new column 2 and its old number is
    // stored at position 1 of OldColumns. DozRltnRestructure relies on this match.
    if (Column == nullptr) continue;
    Defs.Columns.Add(std::move(Column));
    // A number of zero or less marks a column without a predecessor and is stored as 0, so no data
    // is carried over for it.
    Defs.OldColumns.push_back(FieldSpecs[I].No > 0 ? FieldSpecs[I].No : int16_t(0));
  }
  for (int16_t I = 0; I < KeyCount; ++I)
    Defs.Keys.Add(new TDozCandidateKeyDef(FieldText(KeySpecs[I].Name), FieldText(KeySpecs[I].Fields),
                                          KeySpecs[I].IsPrimaryKey));
  for (int16_t I = 0; I < CheckCount; ++I) {
    // Conditions arrive in the bracket style of the table's present level and have to be rewritten
    // before they are compiled for the new one. When a table is created both levels are the same
    // and the text stays as it is.
    const String Condition =
        ConvertConditionBrackets(FieldText(CheckSpecs[I].SearchCondition), OldLevel, Info.Level);
    Defs.Checks.Add(std::make_unique<TDozCheckDef>(FieldText(CheckSpecs[I].Name),
                                                   Services.CreateCondition(Condition, Info.Level)));
  }
  // Keys and rules are stored as names and field lists only. Nothing in this loop looks up the
  // master table or its index.
  for (int16_t I = 0; I < RuleCount; ++I) {
    const TDozIntegrityRuleSpec& Rule = RuleSpecs[I];
    Defs.Rules.Add(new TDozForeignKeyDef(
        FieldText(Rule.Name), FieldText(Rule.IndexSpec), FieldText(Rule.MasterTable),
        FieldText(Rule.MasterIndexSpec), static_cast<TDozReferentialAction>(Rule.UpdateAction),
        static_cast<TDozReferentialAction>(Rule.DeleteAction)));
  }
}

// Builds the lists; false (the error recorded) when a count names more specs than an array
// given (a null array with a positive count) or a spec cannot be a definition.
bool BuildDefinitions(TDozServices& Services, const TDozTableInfo& Info, int16_t OldLevel,
                      int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                      const TDozKeySpec* KeySpecs, int16_t CheckCount,
                      const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                      const TDozIntegrityRuleSpec* RuleSpecs, TDefinitions& Defs) {
  // A count of zero or less needs no array, since its loop in AddDefinitions does not run. The
  // test comes before any list is filled, so a refusal here leaves Defs empty.
  if ((FieldCount > 0 && FieldSpecs == nullptr) || (KeyCount > 0 && KeySpecs == nullptr) ||
      (CheckCount > 0 && CheckSpecs == nullptr) || (RuleCount > 0 && RuleSpecs == nullptr)) {
    Services.SetLastError(117, {FieldText(Info.FileName), String(u"Definition")});
    return false;
  }
  // Engine errors raised while expressions are compiled or definitions added become a recorded
  // error and false, because the exported functions answer with codes. Defs may then be partly
  // filled, and the callers return without using it. Exceptions of other types pass through.
  try {
    AddDefinitions(Services, Info, OldLevel, FieldCount, FieldSpecs, KeyCount, KeySpecs,
                   CheckCount, CheckSpecs, RuleCount, RuleSpecs, Defs);
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    return false;
  }
  return true;
}

// Folds the various negative codes of the catalog into the one code an exported function promises,
// and lets zero and positive results through. With Failure -100, a result of -38 becomes -100
// while 3 stays 3.
int16_t CatalogResult(int16_t Result, int16_t Failure) { return Result < 0 ? Failure : Result; }

}  // namespace

// The bracket style changes at level 5: braces below it, square brackets from it on. Going from
// level 4 to 5 turns "{Name} > 0" into "[Name] > 0", and the opposite direction reverses it. When
// both levels lie on the same side, such as 5 and 7, the text comes back unchanged. The characters
// are replaced one by one, without parsing the condition.
String ConvertConditionBrackets(const String& Condition, int16_t OldLevel, int16_t NewLevel) {
  String Result = Condition;
  if (OldLevel < 5 && NewLevel > 4) {
    std::replace(Result.begin(), Result.end(), u'{', u'[');
    std::replace(Result.begin(), Result.end(), u'}', u']');
  } else if (OldLevel >= 5 && NewLevel < 5) {
    std::replace(Result.begin(), Result.end(), u'[', u'{');
    std::replace(Result.begin(), Result.end(), u']', u'}');
  }
  return Result;
}

// Connects a session's catalog to the services implemented outside it. The hook captures nothing
// and works on the catalog passed to it, so it does not depend on the Session reference after this
// function has returned.
void InstallDefinitionServices(TDozLocalSession& Session) {
  InstallCatalogServices(Session.Catalog());
  Session.OnCreateSystemTables = [](TDozCatalog& Catalog, const String& Key,
                                    TDozEncryptionMethod Method) {
    return CreateSystemTables(Catalog, Key, Method);
  };
}

// ======== sessions ========

int16_t DozSessCreateTable(int16_t SessHdl, const TDozTableInfo& TableInfo, const char16_t* Password,
                           int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                           const TDozKeySpec* KeySpecs, int16_t CheckCount,
                           const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                           const TDozIntegrityRuleSpec* RuleSpecs) {
  // The remote side receives the interface records as they came in, and definitions are built only
  // in the local branch. The parameters are captured by reference, as in the other functions here,
  // so the lambda must not be kept beyond the call.
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessCreateTable(TableInfo, Password, FieldCount, FieldSpecs, KeyCount, KeySpecs,
                                 CheckCount, CheckSpecs, RuleCount, RuleSpecs);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    TDefinitions Defs;
    // The table's own level is given as the old level too, which makes the bracket conversion do
    // nothing. The cause of a failure is already recorded when -14 is returned.
    if (!BuildDefinitions(S.Services(), TableInfo, TableInfo.Level, FieldCount, FieldSpecs,
                          KeyCount, KeySpecs, CheckCount, CheckSpecs, RuleCount, RuleSpecs, Defs))
      return -14;
    const String FileName = FieldText(TableInfo.FileName);
    const String Key = ApiString(Password);
    const auto Method = static_cast<TDozEncryptionMethod>(TableInfo.EncryptionMethod);
    TDozCatalog& Catalog = S.Catalog();
    // The two null arguments stand where a restructuring would have more to say; a new table has
    // just its four lists. Success is exactly 0 here, so a positive result also counts as failure
    // and gives -14.
    const int16_t Result = TDozTableDefinition(Catalog).CreateTable(
        FileName, FieldText(TableInfo.Language), Method, Key, TableInfo.Level, TableInfo.Capacity,
        &Defs.Columns, &Defs.Keys, &Defs.Checks, &Defs.Rules, nullptr, rfmList, nullptr);
    if (Result != 0) return -14;
    String Dir, Base, Ext;
    // The new table is addressed by directory and base name, and the extension the caller may have
    // given is dropped.
    SplitFileName(FileName, Dir, Base, Ext);
    // The table just created is opened once and then closed again. It is opened with the caller's
    // key if it has an encryption method of its own, and with the catalog's key under temDefault.
    const TDozRltnIdx Opened =
        Catalog.AddTable(Dir + Base, Method != temDefault ? Key : Catalog.GetKey(), kRightsAccessMask, false);
    // An index of zero or less means there is nothing to close. Failing to open or close the table
    // does not change the answer, because the table has been created by then.
    if (Opened > 0) Catalog.TryCloseRelation(Opened, true, true);
    return 0;
  });
}

int16_t DozSessRenameTable(int16_t SessHdl, const char16_t* OldTableName,
                           const char16_t* NewTableName, const char16_t* Key) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessRenameTable(OldTableName, NewTableName, Key);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // Every negative result becomes -100, so the detailed reason does not appear in the return
    // value.
    return CatalogResult(TDozTableDefinition(S.Catalog())
                             .RenameTable(ApiString(OldTableName), ApiString(NewTableName), ApiString(Key)),
                         -100);
  });
}

int16_t DozSessDeleteTable(int16_t SessHdl, const char16_t* PathName, const char16_t* Key) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessDeleteTable(PathName, Key); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // Unlike the rename and remove functions, this one accepts only 0 as success. It keeps -38
    // apart by answering -12, and anything else, positive results included, becomes -51.
    const int16_t Result =
        TDozTableDefinition(S.Catalog()).DropTable(ApiString(PathName), ApiString(Key));
    if (Result == 0) return 0;
    return Result == -38 ? -12 : -51;
  });
}

int16_t DozSessRemoveTable(int16_t SessHdl, const char16_t* TableName) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessRemoveTable(TableName); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    return CatalogResult(TDozTableDefinition(S.Catalog()).RemoveTable(ApiString(TableName)), -100);
  });
}

int16_t DozSessBackupDatabase(int16_t SessHdl, int16_t DatabaseType, const char16_t* BackupPath) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessBackupDatabase(DatabaseType, BackupPath);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // The number is compared with the two known types before it is cast to the enumeration. This
    // happens in the local branch only; a remote session gets the number as given.
    if (DatabaseType != dbtDbDirectory && DatabaseType != dbtSingleFile) {
      S.Services().SetLastError(49, {String(u"DatabaseType")});
      return -100;
    }
    try {
      // The backup reports failure by exception, so reaching the end of the block means success.
      BackupDatabase(S.Catalog(), static_cast<TDozDatabaseType>(DatabaseType), ApiString(BackupPath));
    } catch (const EDozEngine& E) {
      // Code 9999 is the one failure that is not recorded. The caller still gets -100, but this
      // handler leaves the last error as it was.
      if (E.Code() != 9999) S.Services().SetLastError(E);
      return -100;
    }
    return 0;
  });
}

int16_t DozSessCompressDatabase(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessCompressDatabase(); };
  // The result of CompressDatabase is handed back unchanged, without the folding that most
  // neighbouring functions apply.
  return DispatchSession<int16_t>(
      SessHdl, Remote, [&](TDozLocalSession& S) { return CompressDatabase(S.Catalog()); });
}

int16_t DozSessCheckTable(int16_t SessHdl, int16_t RltnHdl, const TDozProgressFunc& Progress) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessCheckTable(RltnHdl, Progress);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    if (!S.IsOpen()) return -100;
    // A relation handle must name an open relation of this session (0 checks every table).
    if (RltnHdl != 0 && (ClassifyRltnHdl(RltnHdl) != hcLocal || SessionOfRltnHdl(RltnHdl) != SessHdl))
      return -100;
    // The catalog works with relation indexes, so the handle is reduced to its index; 0 stays 0
    // and keeps its meaning of the whole database. The session has been compared before this
    // point, because the index alone no longer tells which session it came from.
    const TDozRltnIdx Checked = RltnHdl == 0 ? 0 : TDozCatalog::GetRltnIdx(RltnHdl);
    // The check answers with the index of a relation holding its findings, so a positive value is
    // the success case and zero is a failure too.
    const TDozRltnIdx Result = CheckTable(S.Catalog(), Checked, Progress);
    if (Result <= 0) return -100;
    // The result index is turned back into a handle and given a cursor. What the caller receives
    // is the answer of DozTableCreate, not the relation handle.
    return DozTableCreate(S.Catalog().CalcRltnHdl(Result), u"CheckDatabase_Result");
  });
}

int16_t DozSessBeginTransaction(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessBeginTransaction(); };
  // A handle of the local form that names no session is answered here with -105, before the
  // dispatcher sees it. Remote handles skip the test, since the local session list is not asked
  // about them.
  if (ClassifySessionHdl(SessHdl) == hcLocal && !SessionList()->ValidSessionHdl(SessHdl)) return -105;
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    return CatalogResult(BeginTransaction(S.Catalog()), -63);
  });
}

int16_t DozSessEndTransaction(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessEndTransaction(); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // The flag true commits; DozSessCancelTransaction calls the same function with false.
    const int16_t Ended = EndTransaction(S.Catalog(), true);
    // This outcome has to be picked out before CatalogResult, which would turn a negative code
    // into the ordinary -63. The caller needs the difference, because after an ordinary failure
    // and after a commit in doubt the state of the data is not known equally well.
    if (Ended == kCommitInDoubt) return kApiCommitInDoubt;
    return CatalogResult(Ended, -63);
  });
}

int16_t DozSessCancelTransaction(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessCancelTransaction(); };
  // The same early test as in DozSessBeginTransaction, so both give -105 for a local handle
  // without a session.
  if (ClassifySessionHdl(SessHdl) == hcLocal && !SessionList()->ValidSessionHdl(SessHdl)) return -105;
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    return CatalogResult(EndTransaction(S.Catalog(), false), -63);
  });
}

int16_t DozSessGetDbInfo(int16_t SessHdl, TDozDatabaseInfo& Info) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessGetDbInfo(Info); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // The local branch sets just these two members of Info and leaves whatever else the caller put
    // there.
    Info.ManagementLevel = S.Catalog().DbManagementLevel();
    Info.EncryptionMethod = S.Catalog().GetDbEncryptionMethod();
    return 0;
  });
}

// ======== relations ========

int16_t DozRltnGetName(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen, bool FullName) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetName(RltnHdl, Buffer, MaxLen, FullName);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 // The buffer size goes to CopyApiText, and the function answers 0
                                 // without reporting whether the name fitted.
                                 CopyApiText(FullName ? R.FullName() : R.Name(), Buffer, MaxLen);
                                 return 0;
                               });
}

int16_t DozRltnGetTableInfo(int16_t RltnHdl, TDozTableInfo& Info) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozRltnGetTableInfo(RltnHdl, Info); };
  return DispatchBaseTable(RltnHdl, Remote,
                           [&](TDozLocalSession&, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
                             // The numbers 255 and 40 are the text capacities passed for the
                             // members of the interface record. They have to follow its
                             // declaration if that changes.
                             CopyApiText(T.FileName(), Info.FileName, 255);
                             Info.Level = T.GetLevel();
                             CopyApiText(T.GetCollationName(), Info.Language, 40);
                             Info.EncryptionMethod = static_cast<uint8_t>(T.GetEncryptionMethod());
                             Info.Capacity = T.GetCapacity();
                             return 0;
                           });
}

int32_t DozRltnRecordCount(int16_t RltnHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozRltnRecordCount(RltnHdl); };
  return DispatchRltn<int32_t>(RltnHdl, Remote, -101,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int32_t {
                                 // A negative count from the relation is raised to 0. In the local
                                 // branch -101 therefore stands only for a handle that names no
                                 // relation, and an empty relation and a failed count look alike.
                                 return std::max<int32_t>(R.GetRecordCount(), 0);
                               });
}

int16_t DozRltnClose(int16_t RltnHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozRltnClose(RltnHdl); };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession& S, TDozRltnIdx I, TDozRelation&) -> int16_t {
                                 // Tables no longer needed are closed first, and the result of
                                 // that sweep is not examined. The handle's own relation follows
                                 // by index; the relation reference is left unnamed because the
                                 // object should not be used once closing has begun.
                                 S.Catalog().CloseUnneededTables(true, false);
                                 return CatalogResult(S.Catalog().TryCloseRelation(I, true, true), -51);
                               });
}

int16_t DozRltnGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetIndexNames(RltnHdl, Buffer, MaxLen);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 String Names;
                                 // Index numbers start at 0 and run up to and including the last
                                 // one, and numbers without an index file are skipped. The comma
                                 // depends on the text collected so far, not on the number, so
                                 // with A at 0, nothing at 1 and B at 2 the result is "A,B".
                                 for (TDozIndexNo No = 0; No <= R.GetLastIndexNo(); ++No) {
                                   TDozIndexFile* Index = R.GetIndexFile(No);
                                   if (Index == nullptr) continue;
                                   if (!Names.empty()) Names += u',';
                                   Names += Index->Name();
                                 }
                                 CopyApiText(Names, Buffer, MaxLen);
                                 return 0;
                               });
}

int16_t DozRltnGetIndexDesc(int16_t RltnHdl, const char16_t* IndexName, char16_t* Desc,
                            int16_t MaxLen, bool Readable, bool IncludeLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetIndexDesc(RltnHdl, IndexName, Desc, MaxLen, Readable, IncludeLen);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
        // Index 0 is a valid find, so only a negative number means that the name is unknown.
        const int16_t No = R.GetIndexNo(ApiString(IndexName));
        if (No < 0) return -16;
        const auto Index = static_cast<TDozIndexNo>(No);
        // The index has to be open before its specification and its properties are read. If that
        // fails the answer is -32 and Desc is not written.
        if (!R.CheckIndexOpen(Index, false)) return -32;
        CopyApiText(R.GetIndexSpecification(Index, Readable, false, IncludeLen ? 1 : 0, false), Desc,
                    MaxLen);
        const TDozIndexFile* File = R.GetIndexFile(Index);
        // The return value carries the kind of index: 2 for the primary key, 1 for another unique
        // index, 0 otherwise. The primary key is tested first, because a primary key that is also
        // unique would otherwise come out as 1.
        if (File->IsPrimaryKey()) return 2;
        return File->MustBeUnique() ? 1 : 0;
      });
}

int16_t DozRltnCreateIndex(int16_t RltnHdl, const char16_t* Name, const char16_t* IndexSpec,
                           bool Unique, int32_t Capacity, const TDozProgressFunc& Progress) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnCreateIndex(RltnHdl, Name, IndexSpec, Unique, Capacity, Progress);
  };
  return DispatchBaseTable(RltnHdl, Remote,
                           [&](TDozLocalSession& S, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
                             // An index without a name could never be found again.
                             if (ApiString(Name).empty()) {
                               // The empty name is refused before the table is touched, with error
                               // 26 recorded to explain the -18.
                               S.Services().SetLastError(26, {});
                               return -18;
                             }
                             // Creation can fail by a negative number or by an engine exception,
                             // and both end in -18. Only the exception is recorded here. A
                             // successful index number is reduced to 0, so callers have to find
                             // the new index by its name.
                             try {
                               // The base table answers the new index's number.
                               return T.CreateUserIndex(ApiString(Name), ApiString(IndexSpec), Unique,
                                                        Capacity, Progress) < 0
                                          ? int16_t(-18)
                                          : int16_t(0);
                             } catch (const EDozEngine& E) {
                               S.Services().SetLastError(E);
                               return -18;
                             }
                           });
}

int16_t DozRltnDeleteIndex(int16_t RltnHdl, const char16_t* Name) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozRltnDeleteIndex(RltnHdl, Name); };
  return DispatchBaseTable(RltnHdl, Remote,
                           [&](TDozLocalSession& S, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
                             const int16_t No = T.GetIndexNo(ApiString(Name));
                             if (No < 0) {
                               // The failed lookup is reported through -16 alone, and an error
                               // recorded until then is cleared.
                               S.Services().ClearLastError();
                               return -16;
                             }
                             // Any result other than 0 counts as failure here, positive ones
                             // included.
                             return T.DeleteIndex(static_cast<TDozIndexNo>(No)) != 0 ? -48 : 0;
                           });
}

int16_t DozRltnRefreshIndex(int16_t RltnHdl, const char16_t* IndexName,
                            const TDozProgressFunc& Progress) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnRefreshIndex(RltnHdl, IndexName, Progress);
  };
  return DispatchBaseTable(
      RltnHdl, Remote, [&](TDozLocalSession& S, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
        const String Name = ApiString(IndexName);
        // A name selects one index to rebuild. An empty name means all indexes of the table and,
        // further down, those of the relation tables its columns link to.
        if (!Name.empty()) {
          const int16_t No = T.GetIndexNo(Name);
          if (No < 0) return -16;
          return T.ErzeugeIndexFile(static_cast<TDozIndexNo>(No), 0, true, Progress) < 0 ? -100 : 0;
        }
        // A failure is remembered but does not end the work, so the relation tables are still
        // processed. Once Result is -100 no later success resets it.
        int16_t Result = T.RegenIndex(Progress) < 0 ? -100 : 0;
        // Column numbers start at 1 and include the last. The cast and the type test leave only
        // relation columns, and a LinkedRltnIdx of zero or less means that there is no relation to
        // follow.
        for (int16_t Col = 1; Col <= T.GetColumnCount(); ++Col) {
          auto* Adl = dynamic_cast<TDozAdlColumnDef*>(T.GetColumnDef(Col));
          if (Adl == nullptr || Adl->ColumnType() != kColumnTypeRelation || Adl->LinkedRltnIdx <= 0)
            continue;
          // The cast passes over a linked relation that is missing or is not a base table, without
          // counting it as a failure.
          if (auto* RelTable = dynamic_cast<TDozBaseTable*>(S.Catalog().GetRelation(Adl->LinkedRltnIdx)))
            if (RelTable->RegenIndex(Progress) < 0) Result = -100;
        }
        return Result;
      });
}

int16_t DozRltnRecalcAutoInc(int16_t RltnHdl) {
  // NoRemoteForm takes the place of a request to the remote session, so only local tables are
  // recalculated.
  return DispatchBaseTable(RltnHdl, NoRemoteForm,
                           [&](TDozLocalSession&, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
                             T.RecalcAutoInc();
                             return 0;
                           });
}

int16_t DozRltnGetCheckCount(int16_t RltnHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozRltnGetCheckCount(RltnHdl); };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 return static_cast<int16_t>(R.GetConstraintCount());
                               });
}

int16_t DozRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TDozCheckSpec& Spec) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetCheckSpec(RltnHdl, Index, Spec);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
        // Checks are numbered from 0, so with two checks the valid indexes are 0 and 1. Integrity
        // rules are numbered from 1 and use another error code, so the two loops of a caller
        // cannot share their bounds.
        if (Index < 0 || Index >= R.GetConstraintCount()) return -16;
        const TDozCheckDef* Check = R.GetConstraint(Index);
        CopyApiText(Check->Name(), Spec.Name, 40);
        // A check without a condition object gives an empty text. Otherwise the source text of the
        // condition is returned.
        CopyApiText(Check->Condition() != nullptr ? Check->Condition()->Source() : String(),
                    Spec.SearchCondition, 255);
        return 0;
      });
}

int16_t DozRltnGetIntegrityRuleCount(int16_t RltnHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetIntegrityRuleCount(RltnHdl);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 return static_cast<int16_t>(R.IntegrityRuleCount());
                               });
}

int16_t DozRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, TDozIntegrityRuleSpec& Spec) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetIntegrityRuleSpec(RltnHdl, Index, Spec);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
        // Callers count rules from 1 while the relation counts from 0. With two rules, 1 and 2 are
        // valid and read positions 0 and 1; 0 and 3 give -10.
        if (Index < 1 || Index > R.IntegrityRuleCount()) return -10;
        const TDozForeignKeyDef* Rule = R.GetIntegrityRule(Index - 1);
        CopyApiText(Rule->Name(), Spec.Name, 40);
        // In the record the parent's table and columns are called the master, and IndexSpec holds
        // the columns of this relation. AddDefinitions reads the same members in the same roles
        // when a rule is built.
        CopyApiText(Rule->ParentTableName(), Spec.MasterTable, 44);
        CopyApiText(Rule->ParentColumnNamesStr(), Spec.MasterIndexSpec, 255);
        CopyApiText(Rule->ColumnNamesStr(), Spec.IndexSpec, 255);
        Spec.InsertAction = Rule->UpdateAction();
        Spec.UpdateAction = Rule->UpdateAction();
        Spec.DeleteAction = Rule->DeleteAction();
        return 0;
      });
}

int16_t DozRltnGetRelationTableName(int16_t RltnHdl, const char16_t* FieldName, char16_t* Buffer,
                                    int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetRelationTableName(RltnHdl, FieldName, Buffer, MaxLen);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 // The name is calculated from the column's name and copied as it
                                 // comes, and the function answers 0 in every local case that
                                 // returns.
                                 CopyApiText(R.CalcRelTableFileName(ApiString(FieldName)), Buffer, MaxLen);
                                 return 0;
                               });
}

int16_t DozRltnActivateEditLocks(int16_t RltnHdl, bool Active) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnActivateEditLocks(RltnHdl, Active);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -105,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 // An unknown handle gives -105 here rather than the -17 of most
                                 // relation functions, and any result other than 0 from the
                                 // relation becomes -102.
                                 return R.ActivateEditLocks(Active) != 0 ? -102 : 0;
                               });
}

int16_t DozRltnGetRealIndexName(int16_t RltnHdl, const char16_t* IndexName, char16_t* Buffer,
                                int16_t MaxLen) {
  const auto Remote = [](TDozRemoteSession&) { return int16_t{-1}; };  // nothing is sent
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 // Exceptions of every type stop here and become -100. Unlike
                                 // DozRltnCreateIndex, this function does not record the error.
                                 try {
                                   const String Name = R.GetRealIndexName(ApiString(IndexName));
                                   // An empty result means that no index answers to the name, so
                                   // -16 is returned and the buffer stays untouched.
                                   if (Name.empty()) return -16;
                                   CopyApiText(Name, Buffer, MaxLen);
                                   return 0;
                                 } catch (...) {
                                   return -100;
                                 }
                               });
}

namespace {

// The relation column of Owner whose relation table is RelTable (compared by standard name).
String RelationColumnUsing(TDozRelation& Owner, TDozRelation& RelTable) {
  // Columns are tried in order from 1 and the first match wins. An owner without a matching column
  // gives an empty string, which ParentRltn passes on as an empty field list.
  for (int16_t No = 1; No <= Owner.GetColumnCount(); ++No) {
    if (Owner.GetColumnDef(No)->ColumnType() != kColumnTypeRelation) continue;
    // The column yields a file name, which is brought to standard form before the comparison so
    // that two spellings of one table meet. The comparison folds case as well.
    const String RelFile = Owner.CalcRelTableFileName(Owner.GetColumnDef(No)->Name);
    if (CompareTextFolded(TDozRelation::CalcStdTableName(RelFile), RelTable.StdName()) == 0)
      return Owner.GetColumnDef(No)->Name;
  }
  return String();
}

int16_t ParentRltn(TDozLocalSession& S, TDozRltnIdx I, char16_t* ParentFields, char16_t* ChildFields,
                   int16_t ParentMaxLen, int16_t ChildMaxLen) {
  TDozCatalog& Catalog = S.Catalog();
  TDozAdlModel& Model = Catalog.AdlModel();
  TDozRltnIdx Parent = Model.GetParentRltnIdx(I);
  // Without a parent the function leaves at once and both text buffers keep their old content.
  if (Parent < 1) return 0;
  String ParentText, ChildText;
  TDozRelation* ParentRelation = Catalog.GetRelation(Parent);
  // A relation table is passed over only when it is a link between two others. If it is itself the
  // primary relation it counts as a real parent and takes the other branch.
  if (ParentRelation != nullptr && ParentRelation->IsRelFile && Parent != Model.PrimaryRltnIdx()) {
    // A relation table stands between: the real parent is its own parent.
    const TDozRltnIdx RealParent = Model.GetParentRltnIdx(Parent);
    // Column 1 of the relation table shows which side owns the relation column. If it links to I,
    // the column belongs to the child and ChildText is filled; otherwise it is sought in the real
    // parent and ParentText is filled. The other text stays empty.
    auto* First = ParentRelation->GetColumnCount() > 0
                      ? dynamic_cast<TDozAdlColumnDef*>(ParentRelation->GetColumnDef(1))
                      : nullptr;
    if (First != nullptr && First->LinkedRltnIdx == I)
      ChildText = RelationColumnUsing(*Catalog.GetRelation(I), *ParentRelation);
    else if (TDozRelation* Real = Catalog.GetRelation(RealParent))
      ParentText = RelationColumnUsing(*Real, *ParentRelation);
    // Replaced only now, because the searches above still need the relation table and the real
    // parent side by side.
    Parent = RealParent;
  } else {
    // For a direct link the model itself describes the joining index on both sides.
    Model.GetChildIndexDesc(I, Parent, ChildText);
    Model.GetParentIndexDesc(I, Parent, ParentText);
  }
  // Both lengths are tested before either text is copied, so -103 leaves both buffers as they
  // were. With ChildMaxLen 10, a child text of 10 characters passes and one of 11 does not.
  if (static_cast<int32_t>(ChildText.size()) > ChildMaxLen ||
      static_cast<int32_t>(ParentText.size()) > ParentMaxLen)
    return -103;
  CopyApiText(ParentText, ParentFields, ParentMaxLen);
  CopyApiText(ChildText, ChildFields, ChildMaxLen);
  // The real parent behind a relation table can be missing. The function then answers 0, although
  // the texts have already been written.
  return Parent > 0 ? Catalog.CalcRltnHdl(Parent) : 0;
}

}  // namespace

int16_t DozRltnGetParentRltn(int16_t RltnHdl, char16_t* ParentFields, char16_t* ChildFields,
                             int16_t ParentMaxLen, int16_t ChildMaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetParentRltn(RltnHdl, ParentFields, ChildFields, ParentMaxLen, ChildMaxLen);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -17,
                               [&](TDozLocalSession& S, TDozRltnIdx I, TDozRelation&) -> int16_t {
                                 return ParentRltn(S, I, ParentFields, ChildFields, ParentMaxLen, ChildMaxLen);
                               });
}

int16_t DozRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl, char16_t* ParentIndexDesc,
                             char16_t* ChildIndexDesc, int16_t ParentMaxLen, int16_t ChildMaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetMasterLink(RltnHdl, MasterRltnHdl, ParentIndexDesc, ChildIndexDesc,
                                   ParentMaxLen, ChildMaxLen);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -105, [&](TDozLocalSession& S, TDozRltnIdx I, TDozRelation&) -> int16_t {
        // The master must be an open relation of the same session.
        if (ClassifyRltnHdl(MasterRltnHdl) != hcLocal ||
            SessionOfRltnHdl(MasterRltnHdl) != SessionOfRltnHdl(RltnHdl))
          return -17;
        // The parent search follows the model's primary relation, so the requested master is made
        // primary for this one question. The model belongs to the session's catalog, which is why
        // the earlier value is saved and put back afterwards.
        TDozAdlModel& Model = S.Catalog().AdlModel();
        const TDozRltnIdx Saved = Model.PrimaryRltnIdx();
        const TDozRltnIdx Master = TDozCatalog::GetRltnIdx(MasterRltnHdl);
        // The old primary relation is set again even when the change was refused, so that a partly
        // applied change does not remain. The model's own error code is returned.
        if (const int16_t R = Model.SetPrimaryRltnIdx(Master); R < 0) {
          Model.SetPrimaryRltnIdx(Saved);
          return R;
        }
        const int16_t Result =
            ParentRltn(S, I, ParentIndexDesc, ChildIndexDesc, ParentMaxLen, ChildMaxLen);
        // Restored before the result is judged, so the returns below all leave the model as it was
        // found.
        Model.SetPrimaryRltnIdx(Saved);
        // Zero for no parent and negative codes go out unchanged; only a handle needs to be
        // interpreted.
        if (Result <= 0) return Result;
        // The found handle is reduced to its index before the comparison, because Master is an
        // index. 2 means that the master is the direct parent, 1 that the parent is another
        // relation.
        return TDozCatalog::GetRltnIdx(Result) == Master ? 2 : 1;
      });
}

namespace {

// Copies a zero-separated list: whole when it fits in MaxLen characters, else its first MaxLen
// characters with the last made a zero.
void CopyZeroList(const String& List, char16_t* Buffer, int16_t MaxLen) {
  // A null buffer or a size of zero or less writes nothing. The later cast to size_t and the
  // access to Count - 1 depend on this test.
  if (Buffer == nullptr || MaxLen <= 0) return;
  const size_t Count = std::min(List.size(), static_cast<size_t>(MaxLen));
  std::copy_n(List.begin(), Count, Buffer);
  // With the six characters A, B, zero, C, zero, zero and MaxLen 4, the first four are copied and
  // the C is overwritten, leaving A, B, zero, zero. When the list fits, no zero is added, so the
  // list has to bring its own end.
  if (List.size() > Count) Buffer[Count - 1] = 0;
}

// The relation columns of R with the relation each links to.
template <typename TVisit>
void ForRelationColumns(TDozRelation& R, TVisit&& Visit) {
  // RelatedRltnIdx is the link tested here, not the LinkedRltnIdx that DozRltnRefreshIndex
  // follows. In the full-text functions the related relation is the keyword table, while the
  // linked one is checked separately.
  for (int16_t No = 1; No <= R.GetColumnCount(); ++No) {
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(R.GetColumnDef(No));
    if (Adl != nullptr && Adl->ColumnType() == kColumnTypeRelation && Adl->RelatedRltnIdx > 0) Visit(*Adl);
  }
}

}  // namespace

int16_t DozRltnFullTextIndexGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnFullTextIndexGetIndexNames(RltnHdl, Buffer, MaxLen);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession& S, TDozRltnIdx, TDozRelation& R) -> int16_t {
        String List;
        // Each name is followed by a zero, and a related relation that the catalog cannot supply
        // is left out.
        ForRelationColumns(R, [&](const TDozAdlColumnDef& Adl) {
          if (TDozRelation* Related = S.Catalog().GetRelation(Adl.RelatedRltnIdx)) {
            List += Related->StdName();
            List += u'\0';
          }
        });
        // This additional zero marks the end of the list. Names A and B give A, zero, B, zero,
        // zero, and a relation without such columns gives a single zero.
        List += u'\0';
        CopyZeroList(List, Buffer, MaxLen);
        return 0;
      });
}

int16_t DozRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t KeywordRltnHdl,
                                             char16_t* Buffer, int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnFullTextIndexGetRelationNames(RltnHdl, KeywordRltnHdl, Buffer, MaxLen);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
        // The keyword handle is reduced to its relation index, the form in which the columns hold
        // their related relation.
        const TDozRltnIdx Keyword = TDozCatalog::GetRltnIdx(KeywordRltnHdl);
        String List;
        ForRelationColumns(R, [&](const TDozAdlColumnDef& Adl) {
          // Several columns may point to the same keyword table, and each of them adds its name.
          if (Adl.RelatedRltnIdx != Keyword) return;
          List += Adl.Name;
          List += u'\0';
        });
        CopyZeroList(List, Buffer, MaxLen);
        return 0;
      });
}

// ======== full-text indexes ========

namespace {

// The names of a list whose names are separated by zero characters and that ends with two, joined
// by ","; a list without its end stops at the array's end.
template <size_t N>
String ZeroSeparatedNames(const char16_t (&List)[N]) {
  String Joined, Name;
  // The characters A, b, zero, C, d, zero, zero give "Ab,Cd": each zero after some text closes a
  // name, and the zero that directly follows another one ends the list. A list that starts with a
  // zero therefore gives an empty string.
  for (size_t K = 0; K < N; ++K) {
    if (List[K] != 0) {
      Name += List[K];
      continue;
    }
    if (Name.empty()) break;
    if (!Joined.empty()) Joined += u",";
    Joined += Name;
    Name.clear();
  }
  // Reached with text in Name only when the array ran out before a closing zero. The last name is
  // then kept rather than lost.
  if (!Name.empty()) Joined += (Joined.empty() ? u"" : u",") + Name;
  return Joined;
}

}  // namespace

int16_t DozRltnGetFullTextIndexCount(int16_t RltnHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetFullTextIndexCount(RltnHdl);
  };
  return DispatchBaseTable(RltnHdl, Remote,
                           [&](TDozLocalSession&, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
                             return T.GetFullTextIndexCount();
                           });
}

int16_t DozRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo, TDozFullTextIndexSpec& Spec) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnGetFulltextIndexSpec(RltnHdl, IndexNo, Spec);
  };
  return DispatchBaseTable(
      RltnHdl, Remote, [&](TDozLocalSession&, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
        // Full-text indexes are numbered from 1. The null test comes last, so the table is asked
        // only for numbers within the count, and the dereference below depends on it.
        if (IndexNo < 1 || IndexNo > T.GetFullTextIndexCount() || !T.GetFullTextIndex(IndexNo))
          return -16;
        TDozFulltextIndex& Index = *T.GetFullTextIndex(IndexNo);
        CopyApiText(Index.Name(), Spec.Name, 40);
        // The name is copied before this test and the other members after it. With -32 the caller
        // therefore has the index's name but no new fields, dictionary or separators.
        if (!T.CheckFullTextIndexOpen(IndexNo)) return -32;
        CopyApiText(T.GetFullTextFieldNames(IndexNo), Spec.Fields, 1023);
        CopyApiText(Index.DictionaryName(), Spec.Dictionary, 40);
        CopyApiText(Index.Separators(), Spec.Separators, 1023);
        return 0;
      });
}

int16_t DozRltnCreateFullTextIndex(int16_t RltnHdl, TDozFullTextDefinition& Definition,
                                   const TDozProgressFunc& Progress) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnCreateFullTextIndex(RltnHdl, Definition, Progress);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession& S, TDozRltnIdx I, TDozRelation& R) -> int16_t {
        TDozCatalog& Catalog = S.Catalog();
        // The keyword table has to be known to the catalog already. It is looked up by name and
        // not opened here.
        const TDozRltnIdx Keyword = Catalog.FindRltnIdx(FieldText(Definition.IndexTable));
        if (Keyword <= 0) return -17;
        const String Relation = FieldText(Definition.Relation);
        const int16_t Column = R.FindColumn(Relation, true);
        // The data type is asked for only when the column was found, since a number of zero or
        // less names no column. Another kind of column, or one related to a different keyword
        // table, ends in the shared error 50 with the column's name.
        auto* Adl = Column > 0 && R.GetDataType(Column) == kColumnTypeRelation
                        ? dynamic_cast<TDozAdlColumnDef*>(R.GetColumnDef(Column))
                        : nullptr;
        if (Adl == nullptr || Adl->RelatedRltnIdx != Keyword) {
          S.Services().SetLastError(50, {Relation});
          return -10;
        }
        // The relation table behind the column has to be present as well, not only the keyword
        // table that was compared above.
        if (Adl->LinkedRltnIdx <= 0 || !Catalog.IsValidRltnIdx(Adl->LinkedRltnIdx)) return -17;
        const String MaskName = FieldText(Definition.MaskField);
        // The mask is optional: no name gives 0, and a name that is not found gives 0 too, so
        // neither stops the build.
        const int16_t MaskNo = MaskName.empty() ? 0 : std::max<int16_t>(R.FindColumn(MaskName, true), 0);
        // The settings are combined into one set of flags. IncludeNewWords works the other way
        // round from the rest: its flag is added when the setting is off.
        const int32_t Mode = (Definition.UseExistingIndexTable ? kFtUseExistingIndexTable : 0) |
                             (Definition.IncludeNewWords ? 0 : kFtNoNewWords) |
                             (Definition.MinimalMode ? kFtMinimalMode : 0) |
                             (Definition.ScanHtml ? kFtScanHtml : 0) |
                             (Definition.ScanRTF ? kFtScanRtf : 0);
        const int32_t Built = TDozTableDefinition(Catalog).CreateFullTextIndex(
            I, Relation, ZeroSeparatedNames(Definition.FieldList),
            FieldText(Definition.ExtendedCharSet), MaskNo, Definition.MaxReference,
            FieldText(Definition.ContraIndex), Mode, Definition.WorkStep, Progress,
            Definition.SizeOfRelTable, Definition.SizeOfIndexTable, Definition.RecordsRead);
        // Cursors standing on the keyword table are moved to its first record after the build.
        // This comes before the result is examined, so it also happens after a failed build.
        TDozRelation* Keywords = Catalog.GetRelation(Keyword);
        for (int16_t Hdl = 1; Hdl <= kCursorSlots; ++Hdl)
          if (TDozCursor* Cursor = GetCursor(Hdl); Cursor != nullptr && &Cursor->Relation() == Keywords)
            DozTableFirst(Hdl);
        // Negative codes are passed on as they are, and any other result becomes 0.
        return Built < 0 ? static_cast<int16_t>(Built) : int16_t{0};
      });
}

int16_t DozRltnCreateFullTextIndex2(int16_t RltnHdl, const char16_t* Name, const char16_t* Fields,
                                    const char16_t* Dictionary, const char16_t* Separators,
                                    const TDozProgressFunc2& Progress, void* ProgressParam) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnCreateFullTextIndex2(RltnHdl, Name, Fields, Dictionary, Separators, Progress,
                                          ProgressParam);
  };
  return DispatchBaseTable(RltnHdl, Remote,
                           [&](TDozLocalSession&, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
                             // The table's own result is the answer, without the folding used when
                             // the index is refreshed or deleted.
                             return T.CreateFullTextIndex(ApiString(Name), ApiString(Fields),
                                                          ApiString(Dictionary),
                                                          ApiString(Separators), Progress,
                                                          ProgressParam);
                           });
}

int16_t DozRltnRefreshFullTextIndex(int16_t RltnHdl, const char16_t* IndexName,
                                    const TDozProgressFunc2& Progress, void* ProgressParam) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnRefreshFullTextIndex(RltnHdl, IndexName, Progress, ProgressParam);
  };
  return DispatchBaseTable(
      RltnHdl, Remote, [&](TDozLocalSession&, TDozRltnIdx, TDozBaseTable& T) -> int16_t {
        const int16_t No = T.GetFullTextIndexNo(ApiString(IndexName));
        // Numbers below 1 mean that the name is unknown. This differs from ordinary indexes, where
        // 0 is a valid number.
        if (No < 1) return -16;
        return T.RefreshFullTextIndex(No, Progress, ProgressParam) < 0 ? -100 : 0;
      });
}

int16_t DozRltnDeleteFulltextIndex(int16_t RltnHdl, const char16_t* IndexName) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnDeleteFulltextIndex(RltnHdl, IndexName);
  };
  return DispatchRltn<int16_t>(RltnHdl, Remote, -105,
                               [&](TDozLocalSession&, TDozRltnIdx, TDozRelation& R) -> int16_t {
                                 // The cast is written out here because the two failures have
                                 // different codes: -105 for a handle that names no relation and
                                 // -17 for a relation that is not a base table. DispatchBaseTable
                                 // would give -17 for both.
                                 auto* T = dynamic_cast<TDozBaseTable*>(&R);
                                 if (T == nullptr) return -17;
                                 const int16_t No = T->GetFullTextIndexNo(ApiString(IndexName));
                                 if (No < 1) return -16;
                                 return T->DeleteFulltextIndex(No) < 0 ? -48 : 0;
                               });
}

int16_t DozRltnRestructure(int16_t RltnHdl, const TDozTableInfo& TableInfo, const char16_t* NewKey,
                           int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                           const TDozKeySpec* KeySpecs, int16_t CheckCount,
                           const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                           const TDozIntegrityRuleSpec* RuleSpecs, const TDozProgressFunc& Progress) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozRltnRestructure(RltnHdl, TableInfo, NewKey, FieldCount, FieldSpecs, KeyCount,
                                 KeySpecs, CheckCount, CheckSpecs, RuleCount, RuleSpecs, Progress);
  };
  return DispatchRltn<int16_t>(
      RltnHdl, Remote, -17, [&](TDozLocalSession& S, TDozRltnIdx I, TDozRelation& R) -> int16_t {
        // Up to level 3 a table cannot take keys, checks or rules by this route. The request is
        // refused before a definition is built, and the table is left unchanged.
        if (TableInfo.Level <= 3 && (KeyCount > 0 || CheckCount > 0 || RuleCount > 0)) {
          S.Services().SetLastError(117, {FieldText(TableInfo.FileName), String(u"Checks")});
          return -21;
        }
        TDefinitions Defs;
        // The relation's present level is the old level for the conditions. Restructuring a table
        // from level 4 to 7 thus turns the braces in its checks into square brackets.
        if (!BuildDefinitions(S.Services(), TableInfo, R.GetLevel(), FieldCount, FieldSpecs,
                              KeyCount, KeySpecs, CheckCount, CheckSpecs, RuleCount, RuleSpecs, Defs))
          return -21;
        TDozTransferVector Transfer;
        // Each pair says which old column supplies which new one, with K + 1 because columns count
        // from 1. Old numbers 3, 0, 1 give the pairs 3 to 1 and 1 to 3, and new column 2 has no
        // source. The size test keeps the writes inside the fixed arrays.
        for (size_t K = 0; K < Defs.OldColumns.size() && Transfer.Size < kTransferVectorSize; ++K) {
          if (Defs.OldColumns[K] <= 0) continue;
          Transfer.FieldNos[0][Transfer.Size] = Defs.OldColumns[K];
          Transfer.FieldNos[1][Transfer.Size] = static_cast<int16_t>(K + 1);
          ++Transfer.Size;
        }
        // The table to change is chosen by its relation index. The file name in TableInfo is used
        // in this function only for error texts.
        const int16_t Result = TDozTableDefinition(S.Catalog()).AlterTable(
            I, FieldText(TableInfo.Language), static_cast<TDozEncryptionMethod>(TableInfo.EncryptionMethod),
            ApiString(NewKey), TableInfo.Level, TableInfo.Capacity, &Defs.Columns, &Defs.Keys,
            &Defs.Checks, &Defs.Rules, Transfer, Progress);
        return Result < 0 ? -21 : 0;
      });
}

}  // namespace doz
