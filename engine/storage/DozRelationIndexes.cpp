// DozRelation: index naming, kinds and limits by table level, and index definitions built from
// index texts and tested against the relation's columns.
#include <algorithm>
#include <string_view>

#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/storage/DozRelation.h"

namespace doz {
namespace {

// The name after the last separator.
String FilePart(const String& Path) {
  // Both separators count, so "C:\x/Orders.dat" gives "Orders.dat". A path that ends in a
  // separator gives an empty name.
  size_t Cut = Path.find_last_of(u"/\\");
  return Cut == String::npos ? Path : Path.substr(Cut + 1);
}

// The extension of a name with its dot (text from the last '.'); empty without one.
String ExtOf(const String& Name) {
  size_t Dot = Name.rfind(u'.');
  return Dot == String::npos ? String() : Name.substr(Dot);
}

// Cuts at the last '.' only: "a.b.dat" becomes "a.b", and ".dat" becomes empty.
String WithoutExt(const String& Name) {
  size_t Dot = Name.rfind(u'.');
  return Dot == String::npos ? Name : Name.substr(0, Dot);
}

bool SameAscii(const String& A, std::u16string_view B) {
  return SameText(A, B);
}

bool IsDigit19(char16_t C) {
  return C >= u'1' && C <= u'9';
}

}  // namespace

// ---- naming ----

String TDozRelation::CalcStdTableName(const String& TableName) {
  String Name = FilePart(TableName);
  const String Ext = ExtOf(Name);
  // Only these two extensions are dropped. "x\Orders.dat" gives "Orders", while "Orders.v2" keeps
  // its ending as part of the name.
  if (SameAscii(Ext, u".dat") || SameAscii(Ext, u".tdbt")) Name = WithoutExt(Name);
  return Name;
}

String TDozRelation::CalcRelTableFileName(const String& TableStdName,
                                          const String& RelationColumnName, int16_t Level) {
  // From level 6 the file name carries the owning table: "Orders.dat" with column "Items" gives
  // "Orders!rel_Items.tdbt". Below that it is built from the column name alone.
  if (Level >= 6) return WithoutExt(TableStdName) + u"!rel_" + RelationColumnName + u".tdbt";
  return RelationColumnName + u".rel";
}

// The kind of the index decides its directory, so a name that GetIndexKind classes differently
// also moves the file. From level 4 the table name is put before the index name, which lets tables
// with equally named indexes share a directory.
String TDozRelation::CalcIndexFileName(const String& IndexName) {
  const String Directory = GetIndexDirectory(GetIndexKind(IndexName));
  const int16_t L = Level();
  if (L >= 6) return Directory + Name() + u"!" + IndexName + u".tdbi";
  if (L >= 4) return Directory + Name() + u"!" + IndexName + u".ind";
  String FileName = Directory + IndexName;
  // Below level 4 an index name may bring its own extension, as the names from GetSysIndexName and
  // GetTempIndexName do, and then it is the file name as it stands. Only a bare name gets one
  // here, chosen by whether the table name starts with '~'.
  if (ExtOf(IndexName).empty()) {
    const String TableName = Name();
    FileName += (!TableName.empty() && TableName[0] == u'~') ? u".$$i" : u".ind";
  }
  return FileName;
}

namespace {
// The names of the system indexes from level 4 on.
constexpr std::u16string_view kSysIdIndexName = u"sys_Id";
constexpr std::u16string_view kSysInrIndexName = u"sys_Inr";
}  // namespace

bool TDozRelation::IsSysIndexName(const String& Name, int16_t IndexType) {
  // The fixed names from level 4 are compared without making them.
  if (Level() >= 4 && IndexType == -2) return CompareTextFolded(Name, kSysIdIndexName) == 0;
  if (Level() >= 4 && IndexType == -1) return CompareTextFolded(Name, kSysInrIndexName) == 0;
  return CompareTextFolded(Name, GetSysIndexName(IndexType)) == 0;
}

// Types are -3 primary, -2 id, -1 inr and 1 to 9 for the numbered link indexes. A type outside
// these gives an empty string from level 4 on, but the bare table name below it, the same as the
// primary index.
String TDozRelation::GetSysIndexName(int16_t IndexType) {
  if (Level() >= 4) {
    switch (IndexType) {
      case -3:
        return u"sys_Primary";
      case -2:
        return String(kSysIdIndexName);
      case -1:
        return String(kSysInrIndexName);
      default:
        if (IndexType >= 1 && IndexType <= 9) return u"sys_In" + IntToStr(IndexType);
        return String();
    }
  }
  // The base is cut to 40 characters before the ending is added, so the ending that tells the
  // types apart is never cut off.
  const String B = WithoutExt(FilePart(FullName())).substr(0, 40);
  switch (IndexType) {
    case -3:
      return B;
    case -2:
      return B + u".id";
    case -1:
      return B + u".inr";
    default:
      if (IndexType >= 1 && IndexType <= 9) return B + u".in" + IntToStr(IndexType);
      return B;
  }
}

// Reverse of GetSysIndexName; a name that is no system index gives -kNonCriticalError. Below level
// 4 only the extension is looked at, and the primary index adds none, so -3 is never the answer
// there.
int16_t TDozRelation::SysIndexTypeOfName(const String& Name) {
  if (Level() >= 4) {
    if (SameAscii(Name, u"sys_Inr")) return -1;
    if (SameAscii(Name, u"sys_Id")) return -2;
    if (SameAscii(Name, u"sys_Primary")) return -3;
    // The length test comes first so that Name[6] exists. "sys_In3" gives 3, while "sys_In0" and
    // "sys_In12" are not system names here.
    if (Name.size() == 7 && SameAscii(Name.substr(0, 6), u"sys_In") && IsDigit19(Name[6]))
      return static_cast<int16_t>(Name[6] - u'0');
    return -kNonCriticalError;
  }
  const String Ext = ExtOf(Name);
  if (SameAscii(Ext, u".inr")) return -1;
  if (SameAscii(Ext, u".id")) return -2;
  if (Ext.size() == 4 && SameAscii(Ext.substr(0, 3), u".in") && IsDigit19(Ext[3]))
    return static_cast<int16_t>(Ext[3] - u'0');
  return -kNonCriticalError;
}

// The number is padded with zeros to a fixed width, which TempIndexNumberOfName relies on: 7 gives
// "tmp007" from level 4 on and "Orders.$07" below it.
String TDozRelation::GetTempIndexName(int16_t N) {
  if (Level() >= 4) return Format(u"tmp%.3d", {N});
  return Format(u"%s.$%.2d", {WithoutExt(FilePart(FStdName)), N});
}

// Reads the digits back by position, so the name must have the form GetTempIndexName makes at the
// same level: "007" from "tmp007", or "07" from the extension ".$07".
int16_t TDozRelation::TempIndexNumberOfName(const String& Name) {
  if (Level() >= 4) return static_cast<int16_t>(StrToInt(Copy(Name, 4, 3)));
  return static_cast<int16_t>(StrToInt(Copy(ExtOf(Name), 3, 2)));
}

TDozIndexKind TDozRelation::GetIndexKind(const String& Name) {
  const String Ext = ExtOf(Name);
  if (Level() >= 4) {
    // From level 4 the built-in names carry no extension, so a name with one is a user index even
    // if it starts with "sys_" or "tmp".
    if (!Ext.empty()) return tikUser;
    if (Name.size() >= 4 && SameAscii(Name.substr(0, 4), u"sys_")) {
      const String Rest = Name.substr(4);
      if (SameAscii(Rest, u"Id") || SameAscii(Rest, u"Inr")) return tikAdl;
      if (Rest.size() > 2 && SameAscii(Rest.substr(0, 2), u"In")) {
        int32_t N = 0;
        if (TryStrToInt(Rest.substr(2), N) && N > 0) return tikAdl;
      }
      // What is left after "sys_", "sys_Primary" included, counts as a constraint.
      return tikConstraint;
    }
    if (Name.compare(0, 3, u"tmp") == 0) return tikTemporary;
    return tikUser;
  }
  // ".$$i" has to be caught here: it too has four characters with '$' in second place, and the
  // next test would class it as temporary.
  if (Ext.empty() || SameAscii(Ext, u".ind") || SameAscii(Ext, u".$$i")) return tikUser;
  if (Ext.size() == 4 && Ext[1] == u'$') return tikTemporary;
  if (SameAscii(Ext, u".inr") || SameAscii(Ext, u".id")) return tikAdl;
  if (Ext.size() == 4 && SameAscii(Ext.substr(0, 3), u".in") && IsDigit19(Ext[3])) return tikAdl;
  return tikUnknown;
}

TDozIndexNo TDozRelation::GetSysIndexNo(int16_t IndexType) {
  switch (IndexType) {
    case -3:
      return FPrimIndexNo;
    case -2:
      return FIdIndexNo;
    case -1:
      return FInrIndexNo;
    default:
      // The numbered indexes follow the highest of the three fixed ones: with those at 0, 1 and 2,
      // type 3 gets number 5. The result shifts if one of the three moves.
      if (IndexType > 0)
        return static_cast<TDozIndexNo>(std::max({FPrimIndexNo, FIdIndexNo, FInrIndexNo}) +
                                        IndexType);
      return -1;
  }
}

// Takes the lowest number without an index file, out of 50 from level 4 on and 15 below it. A full
// table gives 255, which is not negative, so a caller has to test for it explicitly.
int16_t TDozRelation::FindFreeIndexNo() {
  const int Last = Level() >= 4 ? 49 : 14;
  for (int I = 0; I <= Last; ++I)
    if (GetIndexFile(static_cast<TDozIndexNo>(I)) == nullptr) return static_cast<int16_t>(I);
  return 255;
}

// Number of fields one index may have; CalcIndexDefinition reports error 61 for each field beyond
// it.
int32_t TDozRelation::GetMaxIndLevelCount() {
  return Level() >= 4 ? 256 : 10;
}

// Upper bound for the entry size, tested by CheckIndexDefinition, which reports error 11 above it.
int32_t TDozRelation::GetMaxIndSize() {
  return Level() >= 4 ? 32767 : 512;
}

int32_t TDozRelation::GetMaxIndexExpressionLength() {
  return Level() >= 4 ? 255 : 40;
}

bool TDozRelation::CanIndexColumnType(int16_t ColumnType) {
  return ColumnType != kColumnTypeMemo && ColumnType != kColumnTypeBlob &&
         ColumnType != kColumnTypeRelation && ColumnType != kColumnTypeWideMemo;
}

// ---- definitions ----

int16_t TDozRelation::CalcIndexDefinition(const String& IndexSpecification, bool Unique,
                                          std::unique_ptr<TDozSortDef>& IndexDef) {
  // Cleared first, so the caller holds a definition only on success and never an older one after
  // an error.
  IndexDef.reset();
  try {
    const bool Calculated = !IndexSpecification.empty() && IndexSpecification[0] == u'(';
    String Source = IndexSpecification;
    if (Calculated) {
      // Parentheses around the whole text mark an expression: "(A+B)" is calculated from "A+B".
      // "()" passes this test, but its empty source is then refused with -98 by the overload that
      // fills the definition.
      if (IndexSpecification.size() < 2 || IndexSpecification.back() != u')')
        throw CreateError(98, {IndexSpecification});
      Source = IndexSpecification.substr(1, IndexSpecification.size() - 2);
    }
    auto Def = std::make_unique<TDozSortDef>(String(), Source, Unique, Calculated);
    const int16_t Result = CalcIndexDefinition(*Def);
    if (Result < 0) return Result;
    IndexDef = std::move(Def);
    return Result;
  } catch (const EDozEngine& E) {
    return RecordException(E);
  }
}

// Fills an existing definition in place from its own source text. An expression becomes a single
// level typed by its result; a field list becomes one level per field. Negative results are error
// codes, and engine exceptions from an expression are turned into such codes.
int16_t TDozRelation::CalcIndexDefinition(TDozSortDef& IndexDef) {
  const String Source = IndexDef.Source();
  const int16_t L = Level();
  if (Source.empty()) {
    FServices.SetLastError(98, {Source});
    return -98;
  }
  if (IndexDef.IsCalculated) {
    try {
      IndexDef.LevelCount = 1;
      std::unique_ptr<TDozCalculation> Calculation = FServices.CreateCalculation(Source, L);
      if (Calculation == nullptr) throw CreateError(98, {Source});
      IndexDef.SetCalculation(std::move(Calculation));
      TDozCalculation& Calc = *IndexDef.Calculation();
      // The calculation is prepared only while its result type is settled, and released again
      // below. FindIndex prepares it anew before it uses the definition.
      Calc.Prepare(FRltnIdx, TDozPrepareOptions());
      int16_t Result = 0;
      if (!ForceIndexResultType(Calc)) {
        Result = FServices.SetLastError(98, {Source});
      } else {
        // Read only after ForceIndexResultType, since forcing may replace the type and the level
        // must be sized by the one the keys will have.
        const TDozDataType* Type = Calc.ResultType();
        TDozSortLevel& Item = IndexDef.Items[0];
        // Field number 0 marks a level that belongs to the expression and to no column;
        // CheckIndexDefinition insists on it.
        Item.FieldNo = 0;
        Item.Size = Type->DataSize();
        Item.Kind = static_cast<int8_t>(Type->ColumnType());
        IndexDef.IsVarSize = Type->IsStringType();
        IndexDef.SetSize(CalcIndexInfoSize(IndexDef, L));
      }
      Calc.Unprepare();
      return Result;
    } catch (const EDozEngine& E) {
      return RecordException(E);
    }
  }
  int16_t LastError = 0;
  IndexDef.LevelCount = 0;
  int32_t Pos = 1;
  String Field;
  int32_t Length = 0;
  bool Descending = false;
  // An error does not end the loop: the remaining fields are still read, and LastError keeps the
  // latest failure. A good field after a bad one does not clear it, so the call still fails.
  while (NextIndexFieldSpec(Source, Pos, Field, Length, Descending)) {
    if (Field.empty()) {
      LastError = FServices.SetLastError(98, {Source});
      continue;
    }
    if (IndexDef.LevelCount >= GetMaxIndLevelCount()) {
      LastError = FServices.SetLastError(61, {});
      continue;
    }
    int16_t ColumnNo = FindColumn(Field, FServices.CaseSensitive());
    int32_t Number = 0;
    // A number within the column range overrides the name lookup: in a table of five columns "2"
    // means column 2, even if another column is named "2". "9" stays with the result of the
    // lookup.
    if (TryStrToInt(Field, Number) && Number >= 1 && Number <= GetColumnCount())
      ColumnNo = static_cast<int16_t>(Number);
    TDozSortLevel& Item = IndexDef.Items[static_cast<size_t>(IndexDef.LevelCount)];
    // The slot may hold values from an earlier definition, and a field that is not found fills in
    // nothing below.
    Item = TDozSortLevel{};
    // A query's result answers -10 for a name it lacks, a table 0.
    if (ColumnNo <= 0) {
      LastError = FServices.SetLastError(98, {Source});
    } else {
      const TDozColumnDef* Column = GetColumnDef(ColumnNo);
      Item.FieldNo = ColumnNo;
      Item.Size = Column->Size;
      Item.Kind = Column->ColumnType();
      Item.Descending = Descending;
      if (L >= 6 && Column->DataType->IsStringType()) IndexDef.IsVarSize = true;
    }
    ++IndexDef.LevelCount;
  }
  // A text whose first item never closes ("[", "f[", "w{") gives no level: no index.
  if (LastError == 0 && IndexDef.LevelCount == 0) LastError = FServices.SetLastError(98, {Source});
  // The size depends on all levels, so it is set last and only when each field was resolved.
  if (LastError == 0) IndexDef.SetSize(CalcIndexInfoSize(IndexDef, L));
  return LastError;
}

bool TDozRelation::CheckIndexDefinition(TDozSortDef& IndexDefinition) {
  const int16_t L = Level();
  bool Result = true;
  if (IndexDefinition.IsCalculated) {
    const TDozCalculation* Calc = IndexDefinition.Calculation();
    const TDozDataType* Type = Calc != nullptr ? Calc->ResultType() : nullptr;
    const TDozSortLevel& Item = IndexDefinition.Items[0];
    // The stored level must still agree with the type the expression yields now; a missing
    // calculation or result type fails as well.
    if (Type == nullptr || Item.Kind != Type->ColumnType() || Item.FieldNo != 0 ||
        Item.Size != Type->DataSize()) {
      FServices.SetLastError(98, {IndexDefinition.Name()});
      return false;
    }
  } else {
    if (L < 6 && IndexDefinition.IsVarSize) {
      FServices.SetLastError(117, {IndexDefinition.Name(), String(u"Variable size")});
      // Checking goes on after this error, so a later failure can replace the recorded one, but
      // the result stays false.
      Result = false;
    }
    for (int32_t I = 0; I < IndexDefinition.LevelCount; ++I) {
      const TDozSortLevel& Item = IndexDefinition.Items[static_cast<size_t>(I)];
      // The mask level of a relation table's fast index belongs to no column.
      if (I == 2 && Item.FieldNo == -1 && Item.Kind == kColumnTypeSmallInt && Item.Size == 2 &&
          IndexDefinition.Items[1].Kind == kSortKindRelatedRecNo)
        continue;
      if (Item.FieldNo < 1 || Item.FieldNo > GetColumnCount()) {
        FServices.SetLastError(98, {u"Level " + IntToStr(I + 1)});
        return false;
      }
      const TDozColumnDef* Column = GetColumnDef(Item.FieldNo);
      // A related record number level may sit on a column of a different type. Its size is then
      // tested against a fixed 4 bytes instead of the column's size.
      const bool TypeFits = Item.Kind == Column->ColumnType() || Item.Kind == kSortKindRelatedRecNo;
      // A string level may index a prefix of its column, never more than the column holds.
      const bool Prefix = Item.Kind == kColumnTypeString || Item.Kind == kColumnTypeWideString;
      // For a string column of size 30, level sizes 1 to 30 fit and 0 or 31 do not. Other kinds
      // must match the column's size exactly.
      const bool SizeFits =
          (Prefix ? Item.Size > 0 && Item.Size <= Column->Size
                  : Item.Kind == kSortKindRelatedRecNo || Item.Size == Column->Size) &&
          (Item.Kind != kSortKindRelatedRecNo || Item.Size == 4);
      if (!TypeFits || !CanIndexColumnType(Item.Kind) || !SizeFits) {
        FServices.SetLastError(98, {Column->Name});
        return false;
      }
    }
  }
  const int32_t EntrySize = CalcIndexInfoSize(IndexDefinition, L);
  // Keys are built into entries of the stored size: a size that does not match the levels
  // would let a key run past its entry.
  if (IndexDefinition.Size() != EntrySize) {
    FServices.SetLastError(98, {IndexDefinition.Name()});
    return false;
  }
  if (EntrySize <= 0 || EntrySize > GetMaxIndSize()) {
    FServices.SetLastError(11, {CalcIndexSpecification(IndexDefinition, true, false, 0, false)});
    return false;
  }
  return Result;
}

// Gives an expression's result a type that can serve as an index key at this level. False means
// that there is none, which CalcIndexDefinition reports as error 98.
bool TDozRelation::ForceIndexResultType(TDozCalculation& Calculation) {
  const TDozDataType* Type = Calculation.ResultType();
  if (Type == nullptr) return false;
  const int16_t L = Level();
  const TDozDataType* Forced = Type;
  auto Collation = [Type]() {
    const auto* S = dynamic_cast<const TDozStringType*>(Type);
    return S != nullptr ? S->CollationName() : String();
  };
  switch (Type->ColumnType()) {
    case kColumnTypeString:
    case kColumnTypeMemo:
      // From level 6 a result of up to 256 bytes keeps its type; one of 300 is replaced by a
      // string type of length 255. Below level 6 it is replaced whatever its size. Memo results
      // thus become plain strings when replaced.
      if (!(L >= 6 && Type->DataSize() <= 256))
        Forced = TDozDataType::GetStringType(kColumnTypeString, L >= 6, 255, Collation(), L);
      break;
    case kColumnTypeWideString:
    case kColumnTypeWideMemo:
      if (!(L >= 6 && Type->DataSize() <= 256))
        Forced = TDozDataType::GetStringType(kColumnTypeWideString, L >= 6, 127, Collation(), L);
      break;
    case kColumnTypeFloat:
      Forced = TDozDataType::GetDataType(kColumnTypeFloat, L >= 6, L);
      break;
    case kColumnTypeByte:
    case kColumnTypeInteger:
    case kColumnTypeBigInt:
      // Below level 6 the three integer types share one key type, BigInt; from level 6 each keeps
      // its own.
      if (L < 6) Forced = TDozDataType::GetDataType(kColumnTypeBigInt, false, L);
      break;
    default:
      return false;
  }
  if (Forced == nullptr) return false;
  Calculation.ForceResultType(Forced);
  return true;
}

// Builds the definition a system index should have from the relation's current columns. Null means
// the relation has no such index; type -3 also gives null, as only the id, inr and link types are
// handled.
std::unique_ptr<TDozSortDef> TDozRelation::BuildSysIndexDef(int16_t IndexType) {
  const int16_t L = Level();
  std::unique_ptr<TDozSortDef> Def;
  if (IndexType == -2) {
    const String Spec = GetIdIndexExpression();
    if (Spec.empty() || CalcIndexDefinition(Spec, false, Def) < 0 || Def == nullptr) return nullptr;
    Def->IsUnique = GetIdUnique();
  } else if (IndexType == -1) {
    if (FRecordIdFieldNo <= 0) return nullptr;
    Def = std::make_unique<TDozSortDef>(String());
    Def->LevelCount = 1;
    Def->Items[0] = TDozSortLevel{kColumnTypeRecordId, FRecordIdFieldNo, 4, false};
  } else if (IndexType >= 1 && IndexType <= 9) {
    int16_t Seen = 0;
    for (int16_t No = 1; No <= GetColumnCount() && Def == nullptr; ++No) {
      const TDozColumnDef* Column = GetColumnDef(No);
      if (Column->ColumnType() != kColumnTypeLink || (Column->Options & kColumnUniqueIdInfo) != 0)
        continue;
      // Type N stands for the Nth link column without the unique id option. With link columns 2, 5
      // and 7, where 5 has that option, type 2 gets column 7. Adding or moving link columns
      // therefore changes which column a type means.
      if (++Seen == IndexType) {
        Def = std::make_unique<TDozSortDef>(String());
        Def->LevelCount = 1;
        Def->Items[0] = TDozSortLevel{kColumnTypeLink, No, 4, false};
      }
    }
    if (Def == nullptr) return nullptr;
  } else {
    return nullptr;
  }
  Def->SetName(GetSysIndexName(IndexType));
  // Must follow the filling of the levels, as the size is worked out from them and
  // CheckIndexDefinition compares the two.
  Def->SetSize(CalcIndexInfoSize(*Def, L));
  return Def;
}

String TDozRelation::CalcIndexSpecification(const TDozSortDef& IndexDef, bool Readable,
                                            bool FieldNumbers, int16_t WithSize, bool Reverse) {
  return IndexDef.CalcSpecification(FColumnDefs, Readable, FieldNumbers, WithSize, Reverse);
}

// ---- finding an index for an order ----

TDozSortNo TDozRelation::FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options) {
  bool Reverse = false;
  return FindIndex(IndexDef, Options, Reverse);
}

int16_t TDozRelation::FindIndex(const String& SortOrder, TDozIndexFindOptions Options, bool,
                                bool& Reverse) {
  Reverse = false;
  std::unique_ptr<TDozSortDef> Def;
  // The order text is parsed like an index text, so field lists and expressions in parentheses
  // both work. A text that cannot be parsed returns its own error code.
  const int16_t Built = CalcIndexDefinition(SortOrder, false, Def);
  if (Built < 0) return Built;
  TDozCalculation* Calc = Def->IsCalculated ? Def->Calculation() : nullptr;
  TDozSortNo Result = -1;
  try {
    if (Calc != nullptr) Calc->Prepare(FRltnIdx, TDozPrepareOptions());
    Result = FindIndex(*Def, Options, Reverse);
  } catch (const EDozEngine& E) {
    Result = RecordException(E);
  }
  // Placed after the try block so that the calculation is released on success and after an engine
  // exception alike.
  if (Calc != nullptr) Calc->Unprepare();
  // "No index fits" becomes -6 here, apart from the parse and engine error codes; zero or more is
  // the index found.
  return Result == -1 ? int16_t{-6} : Result;
}

TDozSortNo TDozRelation::FindIndex(const String& SortOrder, TDozIndexFindOptions Options,
                                   bool& Reverse) {
  const int16_t Result = FindIndex(SortOrder, Options, false, Reverse);
  // This form folds all failures into -1, so a caller cannot tell a bad order text from an order
  // without an index.
  return Result < 0 ? TDozSortNo{-1} : Result;
}

TDozSortNo TDozRelation::FindIndex(const String& SortOrder, TDozIndexFindOptions Options) {
  bool Reverse = false;
  return FindIndex(SortOrder, Options, Reverse);
}

}  // namespace doz
