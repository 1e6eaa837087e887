// DozDefinitions: column, index, key and constraint definitions.
#include "engine/foundation/DozDefinitions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Memo and blob kinds are special throughout: a field of these kinds is given 4 bytes whatever its
// type's data size, and the creating methods and SetNullable never give it a null flag byte.
bool IsReferenceFieldCode(int16_t Code) {
  return Code == kColumnTypeMemo || Code == kColumnTypeBlob || Code == kColumnTypeWideMemo;
}

// Counterpart of WriteIntToStream: exactly 4 bytes are consumed, so each value a loader only reads
// past must still go through here to keep the stream in step.
int32_t ReadInt32FromStream(TStream& S) {
  uint8_t Bytes[4];
  S.ReadBuffer(Bytes, 4);
  return TdwMemory::ReadInt32(Bytes, 0);
}

// Clears as well as sets, so a bit the caller passed in by mistake does not survive when On is
// false.
void SetBit(uint32_t& Options, uint32_t Bit, bool On) {
  Options = On ? (Options | Bit) : (Options & ~Bit);
}

// Strips one "$" at most: "$Id" gives "Id", "$$Id" gives "$Id", and an empty name stays empty.
String WithoutDollar(const String& Name) {
  return !Name.empty() && Name[0] == u'$' ? Name.substr(1) : Name;
}

// The names of a list joined by ",", each without a leading "$".
String JoinWithoutDollar(const TStringList& Names) {
  String Result;
  for (int I = 0; I < Names.Count(); ++I) {
    if (I > 0) Result += u',';
    Result += WithoutDollar(Names[I]);
  }
  return Result;
}

// Error 95: the index's stored definition or key cannot be what its index holds.
[[noreturn]] void RaiseIndexCorrupt(const TDozSortDef& SortDef) {
  throw EDozEngine(95, {SortDef.Name()});
}

// A level read from a vector has no negative size, and a string level holds its length prefix
// (1 byte for 8-bit, 2 for UTF-16): key sizing reads that prefix.
bool VectorLevelSizeReads(const TDozSortLevel& Level) {
  const int16_t Least = Level.Kind == kColumnTypeWideString ? 2
                        : Level.Kind == kColumnTypeString   ? 1
                                                            : 0;
  return Level.Size >= Least;
}

// Takes the whole definition beside the level only so that the error can name the index.
void CheckVectorLevelSize(const TDozSortDef& SortDef, const TDozSortLevel& Level) {
  if (!VectorLevelSizeReads(Level)) RaiseIndexCorrupt(SortDef);
}

// Text cut to MaxLen characters into a zero-terminated array of MaxLen + 1 units.
template <size_t N>
void CopyTerminated(char16_t (&Target)[N], const String& Text) {
  // N - 1 keeps one unit free for the terminator. With N = 4 and a text of 5 characters, 3 are
  // copied and 1 zero follows; a shorter text has the whole rest of the array zeroed, so nothing
  // old remains behind it.
  size_t Len = std::min(Text.size(), N - 1);
  std::copy_n(Text.data(), Len, Target);
  std::fill(Target + Len, Target + N, u'\0');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDozColumnDef

TDozColumnDef::TDozColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions)
    : Name(AName), DataType(ADataType), Options(AOptions) {
  // DataSize counts the type's own null flag byte where it has one. The text and time constructors
  // replace this value afterwards with one worked out from their length or data bytes.
  Size = IsReferenceFieldCode(DataType->ColumnType()) ? 4 : DataType->DataSize();
}

// The calculation is owned, so the copy gets its own clone. The type is only pointed to and is
// shared by both columns, which is why the setters swap the pointer for another type instead of
// changing the type itself.
TDozColumnDef::TDozColumnDef(const TDozColumnDef& Source)
    : Name(Source.Name),
      DataType(Source.DataType),
      Size(Source.Size),
      Options(Source.Options),
      Position(Source.Position),
      BaseRltnIdx(Source.BaseRltnIdx),
      BaseFieldNo(Source.BaseFieldNo),
      FCalculation(Source.FCalculation ? Source.FCalculation->Clone() : nullptr) {}

TDozColumnDef::~TDozColumnDef() = default;

// Returns null for a missing type or a kind without a column class; TDozColumnDefs::Add turns that
// into error 144. The class picked here matters beyond construction, since the derived classes
// cast DataType to the type class that belongs to their kind.
std::unique_ptr<TDozColumnDef> TDozColumnDef::CreateColumnDef(const String& Name,
                                                              const TDozDataType* DataType,
                                                              uint16_t Options) {
  if (!DataType) return nullptr;
  // The flag bit starts set for the sake of the null type, which is replaced below by a nullable
  // byte type of the same level and keeps the bit. For other types the bit is set or cleared from
  // the type, so the caller's own value for it has no effect.
  uint32_t Opts = uint32_t{Options} | kColumnHasNullByte;
  if (DataType->IsNullType())
    DataType = TDozDataType::GetDataType(kColumnTypeByte, true, DataType->Level());
  else
    SetBit(Opts, kColumnHasNullByte,
           !IsReferenceFieldCode(DataType->ColumnType()) && DataType->HasNullByte());
  // A kind gets its own class when its size, its stream record or its extra data differ from the
  // plain column. Record id, link and relation columns start with an empty string here, which
  // LoadFromStream can fill later.
  switch (DataType->ColumnType()) {
    case kColumnTypeChar:
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo:
      return std::make_unique<TDozTextColumnDef>(Name, DataType, Opts);
    case kColumnTypeFloat:
      return std::make_unique<TDozNumberColumnDef>(Name, DataType, Opts);
    case kColumnTypeEnum:
      return std::make_unique<TDozEnumColumnDef>(Name, DataType, Opts);
    case kColumnTypeRecordId:
      return std::make_unique<TDozRecordIdColumnDef>(Name, DataType, Opts, String());
    case kColumnTypeLink:
    case kColumnTypeRelation:
      return std::make_unique<TDozAdlColumnDef>(Name, DataType, Opts, String());
    case kColumnTypeTime:
      return std::make_unique<TDozTimeColumnDef>(Name, DataType, Opts);
    case kColumnTypeSmallInt:
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeDate:
    case kColumnTypeBlob:
    case kColumnTypeInteger:
    case kColumnTypeTimeStamp:
    case kColumnTypeBigInt:
    case kColumnTypeGuid:
      return std::make_unique<TDozColumnDef>(Name, DataType, Opts);
    default:
      return nullptr;
  }
}

// Unlike CreateColumnDef, this needs a non-null type, as it is used at once. It builds a text
// column whatever the kind and records the collation name as given instead of taking the type's.
std::unique_ptr<TDozColumnDef> TDozColumnDef::CreateStringColumnDef(const String& Name,
                                                                    const TDozDataType* DataType,
                                                                    uint16_t Options,
                                                                    const String& CollationName) {
  uint32_t Opts = Options;
  SetBit(Opts, kColumnHasNullByte,
         !IsReferenceFieldCode(DataType->ColumnType()) && DataType->HasNullByte());
  return std::make_unique<TDozTextColumnDef>(Name, DataType, Opts, CollationName);
}

bool TDozColumnDef::MayBeNullable(int8_t ColumnType, int16_t TableLevel) {
  return ColumnTypeMayBeNullable(ColumnType, TableLevel);
}

// Derived classes must override this: copying through the base would cut off their extra fields
// and yield a plain column.
std::unique_ptr<TDozColumnDef> TDozColumnDef::Clone() const {
  return std::make_unique<TDozColumnDef>(*this);
}

// Swaps the type for its counterpart at the new level. Size is not worked out again, so a date or
// timestamp that loses its flag bit from level 6 on keeps its width; LoadFromStream accepts such a
// column because it allows one spare byte.
void TDozColumnDef::SetTableLevel(int16_t Level) {
  DataType = DataType->GetLevelType(Level);
  int16_t Code = DataType->ColumnType();
  if ((Code == kColumnTypeDate || Code == kColumnTypeTimeStamp) && Level >= 6)
    Options &= ~kColumnHasNullByte;
}

// The order is placeholder, name, options, size, and derived classes append their own data behind
// it. LoadFromStream starts at the name, so the 4 placeholder bytes must be consumed before it is
// called.
void TDozColumnDef::SaveToStream(TStream& S) const {
  // Where the type object's address once stood; whoever reads the record chooses the class
  // from the type and skips these bytes.
  WriteIntToStream(S, 0);
  WriteStringToStream(S, Name);
  WriteIntToStream(S, static_cast<int32_t>(Options));
  WriteWordToStream(S, static_cast<uint16_t>(Size));
}

// DataType must already be set, because the size is checked against it. Everything is read into
// locals first and assigned only after the check, so a refused record leaves the column's own
// fields as they were.
void TDozColumnDef::LoadFromStream(TStream& S) {
  String AName = ReadStringFromStream(S);
  const auto AOptions = static_cast<uint32_t>(ReadInt32FromStream(S));
  const auto ASize = static_cast<int16_t>(ReadWordFromStream(S));
  // A size that cannot hold what the type writes (or holds more than one spare flag byte) would
  // let every record of the table overwrite its neighbours' fields.
  const int32_t Code = DataType->ColumnType();
  // The type's flag byte is taken off and added back only if the stored options ask for one. For a
  // DataSize of 5 with a flag byte, the data needs 4: with the option set, sizes 5 and 6 pass;
  // without it, 4 and 5 pass. Anything else raises error 134, as does an unknown option bit.
  int32_t Need =
      IsReferenceFieldCode(Code) ? 4 : DataType->DataSize() - (DataType->HasNullByte() ? 1 : 0);
  if ((AOptions & kColumnHasNullByte) != 0) ++Need;
  if ((AOptions & ~kColumnKnownOptions) != 0 || ASize < Need || ASize > Need + 1)
    throw EDozEngine(134, {});
  Name = std::move(AName);
  Options = AOptions;
  Size = ASize;
}

// The second parameter is ignored. A change of nullability can change Size, so for a column
// already in a list the offsets of the columns behind it hold again only after CalcPositions has
// run.
void TDozColumnDef::SetNullable(bool Value, int16_t) {
  DataType = DataType->GetNullableType(Value);
  int16_t Code = DataType->ColumnType();
  Size = IsReferenceFieldCode(Code) ? 4 : DataType->DataSize();
  // Both bits are cleared first, so turning nullability off needs no branch of its own. When it is
  // on, the flag byte is still withheld from memo and blob kinds and from types that have none.
  Options &= ~(kColumnHasNullByte | kColumnNullable);
  if (Value) {
    Options |= kColumnNullable;
    if (!IsReferenceFieldCode(Code) && DataType->HasNullByte()) Options |= kColumnHasNullByte;
  }
}

// Takes ownership and destroys the calculation held before; passing null leaves the column without
// one.
void TDozColumnDef::SetCalculation(std::unique_ptr<TDozCalculation> ACalculation) {
  FCalculation = std::move(ACalculation);
}

String TDozColumnDef::CalculationSource() const {
  return FCalculation ? FCalculation->Source() : String();
}

// The result is empty without a calculation and holds exactly one purpose otherwise.
// kColumnCalcOnAppendOnly counts only together with kColumnCalcOnWrite: both set give appending,
// write alone gives updating, and without the write bit the result is initialization.
TDozCalculationPurposes TDozColumnDef::CalculationPurposes() const {
  TDozCalculationPurposes Purposes;
  if (!FCalculation) return Purposes;
  if (!(Options & kColumnCalcOnWrite))
    Purposes.set(clpInitialization);
  else if (Options & kColumnCalcOnAppendOnly)
    Purposes.set(clpAppending);
  else
    Purposes.set(clpUpdating);
  return Purposes;
}

// The cast is valid only behind the IsStringType test; other types answer with an empty name, as
// LocaleId and StrCmpOptions answer with 0.
String TDozColumnDef::Collation() const {
  return DataType->IsStringType() ? static_cast<const TDozStringType*>(DataType)->CollationName()
                                  : String();
}

uint32_t TDozColumnDef::LocaleId() const {
  return DataType->IsStringType() ? static_cast<const TDozStringType*>(DataType)->LocaleId() : 0;
}

TStrCmpOptions TDozColumnDef::StrCmpOptions() const {
  return DataType->IsStringType() ? static_cast<const TDozStringType*>(DataType)->StrCmpOptions()
                                  : TStrCmpOptions{0};
}

// ---------------------------------------------------------------------------------------------
// TDozTextColumnDef

namespace {

// The type, after refusing a bounded string length that no field can hold.
const TDozDataType* CheckedTextType(const TDozDataType* DataType) {
  if (!DataType->IsStringType()) return DataType;
  int32_t MaxLen = static_cast<const TDozStringType*>(DataType)->MaxLength();
  int16_t Code = DataType->ColumnType();
  // Only the two bounded string kinds have a limit. Other string types are compared with their own
  // length, so the test below cannot fail for them.
  int32_t Limit = Code == kColumnTypeString       ? TDozAnsiStringType::kLengthLimit
                  : Code == kColumnTypeWideString ? TDozWideStringType::kLengthLimit
                                                  : MaxLen;
  if (MaxLen > Limit) throw EDozEngine(189, {MaxLen, 1, Limit});
  return DataType;
}

}  // namespace

// CheckedTextType runs while the base is being initialized, so a length beyond the limit raises
// error 189 before any size is computed. FCollationName can call Collation() here because the
// base, and with it DataType, is complete by then.
TDozTextColumnDef::TDozTextColumnDef(const String& AName, const TDozDataType* ADataType,
                                     uint32_t AOptions)
    : TDozColumnDef(AName, CheckedTextType(ADataType), AOptions), FCollationName(Collation()) {
  int32_t Len = MaxLen();
  switch (DataType->ColumnType()) {
    case kColumnTypeChar:
      Size = 1;
      break;
    case kColumnTypeString:
      // Room for the characters plus a length prefix of 1 byte, or 2 once the length no longer
      // fits in one byte: 20 gives 21, 255 gives 256, 256 gives 258. CalcKeyLevelSize tells the
      // two prefixes apart by this jump over 256, so both places must change together.
      Size = static_cast<int16_t>(Len + 1 + (Len >= 256 ? 1 : 0));
      break;
    case kColumnTypeWideString:
      // Two bytes for each UTF-16 unit and a 2-byte length prefix: a length of 20 gives 42.
      Size = static_cast<int16_t>(2 * Len + 2);
      break;
    default:
      Size = 4;
      break;
  }
  // Added last and taken from the column's option bit, so the flag byte comes on top of each of
  // the sizes above.
  if (HasNullByte()) ++Size;
}

// The delegated constructor has already stored the type's collation name; the explicit one
// replaces it, even when it is empty.
TDozTextColumnDef::TDozTextColumnDef(const String& AName, const TDozDataType* ADataType,
                                     uint32_t AOptions, const String& ACollationName)
    : TDozTextColumnDef(AName, ADataType, AOptions) {
  FCollationName = ACollationName;
}

std::unique_ptr<TDozColumnDef> TDozTextColumnDef::Clone() const {
  return std::make_unique<TDozTextColumnDef>(*this);
}

// A single character is not a string type and has no length to ask for, hence 1.
int32_t TDozTextColumnDef::MaxLen() const {
  return DataType->IsStringType() ? static_cast<const TDozStringType*>(DataType)->MaxLength() : 1;
}

// ---------------------------------------------------------------------------------------------
// TDozNumberColumnDef

std::unique_ptr<TDozColumnDef> TDozNumberColumnDef::Clone() const {
  return std::make_unique<TDozNumberColumnDef>(*this);
}

// Precision and scale go out as 4-byte integers behind the base record. LoadFromStream must
// consume the same widths in the same order.
void TDozNumberColumnDef::SaveToStream(TStream& S) const {
  TDozColumnDef::SaveToStream(S);
  WriteIntToStream(S, Precision());
  WriteIntToStream(S, Scale());
}

// The two values are read and dropped, but the reads cannot go: without them the next record would
// start 8 bytes too early.
void TDozNumberColumnDef::LoadFromStream(TStream& S) {
  TDozColumnDef::LoadFromStream(S);
  ReadInt32FromStream(S);  // precision and scale belong to the type
  ReadInt32FromStream(S);
}

int16_t TDozNumberColumnDef::Precision() const {
  return static_cast<const TDozFloatType*>(DataType)->Precision();
}

int16_t TDozNumberColumnDef::Scale() const {
  return static_cast<const TDozFloatType*>(DataType)->Scale();
}

// Scale is a property of the type, so the column moves to another float type with the same
// nullability and level. Size and Options stay as they are.
void TDozNumberColumnDef::SetScale(int16_t AScale) {
  DataType = TDozDataType::GetFloatType(kColumnTypeFloat, Nullable(), AScale, DataType->Level());
}

// ---------------------------------------------------------------------------------------------
// TDozTimeColumnDef

TDozTimeColumnDef::TDozTimeColumnDef(const String& AName, const TDozDataType* ADataType,
                                     uint32_t AOptions)
    : TDozColumnDef(AName, ADataType, AOptions) {
  // The field holds exactly the data the type writes (minutes or milliseconds by precision, the
  // type's one rule), so a time of any precision never writes into the next field.
  const int16_t DataBytes =
      static_cast<int16_t>(DataType->DataSize() - (DataType->HasNullByte() ? 1 : 0));
  // The flag byte follows the column's option, not the type. A type of 5 bytes including its flag
  // gives 4 data bytes, so the field takes 5 with the option set and 4 without it.
  Size = static_cast<int16_t>(DataBytes + (HasNullByte() ? 1 : 0));
}

std::unique_ptr<TDozColumnDef> TDozTimeColumnDef::Clone() const {
  return std::make_unique<TDozTimeColumnDef>(*this);
}

// The precision is written as a 16-bit word, not as the 4-byte integers number columns use; the
// loader reads the same width.
void TDozTimeColumnDef::SaveToStream(TStream& S) const {
  TDozColumnDef::SaveToStream(S);
  WriteWordToStream(S, static_cast<uint16_t>(Precision()));
}

void TDozTimeColumnDef::LoadFromStream(TStream& S) {
  TDozColumnDef::LoadFromStream(S);
  ReadWordFromStream(S);  // the precision belongs to the type
}

int16_t TDozTimeColumnDef::Precision() const {
  return static_cast<const TDozDateTimeType*>(DataType)->Precision();
}

// ---------------------------------------------------------------------------------------------
// TDozAdlColumnDef, TDozRecordIdColumnDef

TDozAdlColumnDef::TDozAdlColumnDef(const String& AName, const TDozDataType* ADataType,
                                   uint32_t AOptions, const String& ALinkedTable)
    : TDozColumnDef(AName, ADataType, AOptions), LinkedTable(ALinkedTable) {}

std::unique_ptr<TDozColumnDef> TDozAdlColumnDef::Clone() const {
  return std::make_unique<TDozAdlColumnDef>(*this);
}

// The linked table's name follows the base record as one string. Unlike the precision or the enum
// names, it is not held by the type, so LoadFromStream really takes it from the stream.
void TDozAdlColumnDef::SaveToStream(TStream& S) const {
  TDozColumnDef::SaveToStream(S);
  WriteStringToStream(S, LinkedTable);
}

void TDozAdlColumnDef::LoadFromStream(TStream& S) {
  TDozColumnDef::LoadFromStream(S);
  LinkedTable = ReadStringFromStream(S);
}

TDozRecordIdColumnDef::TDozRecordIdColumnDef(const String& AName, const TDozDataType* ADataType,
                                             uint32_t AOptions, const String& AIndexSpec)
    : TDozColumnDef(AName, ADataType, AOptions), FIndexSpec(AIndexSpec) {}

std::unique_ptr<TDozColumnDef> TDozRecordIdColumnDef::Clone() const {
  return std::make_unique<TDozRecordIdColumnDef>(*this);
}

// The record id's index specification sits behind the base record, and loading puts it back into
// the column.
void TDozRecordIdColumnDef::SaveToStream(TStream& S) const {
  TDozColumnDef::SaveToStream(S);
  WriteStringToStream(S, FIndexSpec);
}

void TDozRecordIdColumnDef::LoadFromStream(TStream& S) {
  TDozColumnDef::LoadFromStream(S);
  FIndexSpec = ReadStringFromStream(S);
}

void TDozRecordIdColumnDef::SetUniqueIdInfo(bool Value) {
  SetBit(Options, kColumnUniqueIdInfo, Value);
}

// ---------------------------------------------------------------------------------------------
// TDozEnumColumnDef

TDozEnumColumnDef::TDozEnumColumnDef(const String& AName, const String& EnumNames,
                                     uint32_t AOptions, int16_t Level)
    : TDozColumnDef(AName,
                    TDozDataType::GetEnumType((AOptions & kColumnNullable) != 0, false, EnumNames,
                                              u',', u'\0', Level),
                    AOptions) {}

std::unique_ptr<TDozColumnDef> TDozEnumColumnDef::Clone() const {
  return std::make_unique<TDozEnumColumnDef>(*this);
}

// The base record is followed by a 16-bit count and then that many names, in item order.
void TDozEnumColumnDef::SaveToStream(TStream& S) const {
  TDozColumnDef::SaveToStream(S);
  const auto& Enum = static_cast<const TDozEnumType&>(*DataType);
  WriteWordToStream(S, static_cast<uint16_t>(Enum.ItemCount()));
  for (int32_t I = 0; I < Enum.ItemCount(); ++I) WriteStringToStream(S, Enum.EnumNames(I));
}

void TDozEnumColumnDef::LoadFromStream(TStream& S) {
  TDozColumnDef::LoadFromStream(S);
  // The names belong to the type; they are read past.
  uint16_t Count = ReadWordFromStream(S);
  // The loop runs to the count found in the stream, not to the type's own item count, so the right
  // number of strings is skipped even where the two differ.
  for (uint16_t I = 0; I < Count; ++I) ReadStringFromStream(S);
}

// The separator goes between names only, and the names are not quoted: one that contains the
// separator cannot be told apart afterwards. A type without items gives an empty text.
String TDozEnumColumnDef::CalcEnumValueList(char16_t Separator) const {
  const auto& Enum = static_cast<const TDozEnumType&>(*DataType);
  String Result;
  for (int32_t I = 0; I < Enum.ItemCount(); ++I) {
    if (I > 0) Result += Separator;
    Result += Enum.EnumNames(I);
  }
  return Result;
}

// A single character whose code is 1 to 15 is taken as the value itself, so the character with
// code 3 gives 3. The digit "3" has code 51 and is looked up as a name like any other text.
int16_t TDozEnumColumnDef::GetEnumValue(const String& EnumText) const {
  if (EnumText.size() == 1 && EnumText[0] >= 1 && EnumText[0] <= 15)
    return static_cast<int16_t>(EnumText[0]);
  return static_cast<int16_t>(static_cast<const TDozEnumType&>(*DataType).FindEnumValue(EnumText));
}

// ---------------------------------------------------------------------------------------------
// TDozColumnDefs

int32_t TDozColumnDefs::RecordSize() const {
  // Relies on the last column's Position being current, so it is right only after CalcPositions
  // has covered the list. An empty list has a record size of 0.
  if (Count() == 0) return 0;
  const TDozColumnDef* Last = FColumns.GetItem(Count() - 1);
  return Last->Position + Last->Size;
}

// Each column starts where the one before it ends: sizes 4, 21 and 2 give positions 0, 4 and 25
// and a record of 27 bytes. Columns before From are taken as already right, and a negative From
// counts as 0.
void TDozColumnDefs::CalcPositions(int32_t From) {
  for (int32_t J = std::max(From, 0); J < Count(); ++J) {
    const TDozColumnDef* Previous = J > 0 ? FColumns.GetItem(J - 1) : nullptr;
    FColumns.GetItem(J)->Position = Previous ? Previous->Position + Previous->Size : 0;
  }
}

// The list takes over ownership through release(). Only the new last column needs a position, so
// the calculation starts at its index.
int32_t TDozColumnDefs::Add(std::unique_ptr<TDozColumnDef> ColumnDef) {
  int32_t Index = FColumns.Add(ColumnDef.release());
  CalcPositions(Index);
  return Index;
}

// Options are narrowed to 16 bits on the way to CreateColumnDef, so higher bits do not reach the
// column from here.
int32_t TDozColumnDefs::Add(const String& Name, const TDozDataType* DataType, uint32_t Options) {
  std::unique_ptr<TDozColumnDef> Def =
      TDozColumnDef::CreateColumnDef(Name, DataType, static_cast<uint16_t>(Options));
  if (!Def) throw EDozEngine(144, {Name});
  return Add(std::move(Def));
}

void TDozColumnDefs::Replace(int32_t Index, std::unique_ptr<TDozColumnDef> ColumnDef) {
  FColumns.GetItem(Index);  // raises the list index error before anything changes
  FColumns.SetItem(Index, ColumnDef.release());
  // The replacement may differ in size, which moves every column behind it.
  CalcPositions(Index);
}

// Later columns move down one index but keep their Position until CalcPositions runs.
void TDozColumnDefs::Delete(int32_t Index) {
  FColumns.Delete(Index);
}

// Letter case is folded in the comparison. The result is a zero-based index or -1, while the
// FieldNo of an index level counts from 1, so one must be added to turn the result into a column
// number.
int32_t TDozColumnDefs::Find(const String& Name) const {
  for (int32_t I = 0; I < Count(); ++I)
    if (CompareTextFolded(FColumns.GetItem(I)->Name, Name) == 0) return I;
  return -1;
}

// The pointer returned still belongs to the list; null means no column has this kind.
TDozColumnDef* TDozColumnDefs::FindFirst(int8_t ColumnType) const {
  for (TDozColumnDef* Def : FColumns)
    if (Def->ColumnType() == ColumnType) return Def;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Index entries

void ClearIndexInfoKey(void* IndexInfo, int32_t Size) {
  // The bytes in front of the key are left alone. A Size that does not reach past
  // kIndexInfoKeyOffset clears nothing, and the test also keeps the subtraction from becoming a
  // huge unsigned count.
  if (Size > kIndexInfoKeyOffset)
    TdwMemory::Fill(IndexInfo, kIndexInfoKeyOffset, static_cast<size_t>(Size - kIndexInfoKeyOffset),
                    0);
}

void CopyIndexInfo(void* Dest, const void* Source, int32_t Size) {
  // The parameters name the destination first, TdwMemory::Copy the source first. The test stops a
  // negative size from turning into a huge one in the cast.
  if (Size > 0) TdwMemory::Copy(Source, Dest, static_cast<size_t>(Size));
}

// ---------------------------------------------------------------------------------------------
// TDozNamedDefs

int32_t TDozNamedDefs::FindByName(const String& Name) const {
  // Gives the first match in list order, or -1.
  for (int32_t I = 0; I < Count(); ++I)
    if (CompareNames(GetItem(I)->Name(), Name) == 0) return I;
  return -1;
}

// A name that is not in the list is passed over without an error.
void TDozNamedDefs::DeleteByName(const String& Name) {
  int32_t Index = FindByName(Name);
  if (Index >= 0) Delete(Index);
}

// ---------------------------------------------------------------------------------------------
// TDozSortDef

TDozSortDef::TDozSortDef(const String& AName) : TDozNamedDef(AName) {}

// Holds the expression only as text. Source() answers from it until a calculation object is set.
TDozSortDef::TDozSortDef(const String& AName, const String& ASource, bool AUnique, bool ACalculated)
    : TDozNamedDef(AName), IsUnique(AUnique), IsCalculated(ACalculated), FSource(ASource) {}

// Here the text comes from the calculation object, so FSource stays empty.
TDozSortDef::TDozSortDef(const String& AName, std::unique_ptr<TDozCalculation> ACalculation,
                         bool AUnique)
    : TDozNamedDef(AName),
      IsUnique(AUnique),
      IsCalculated(true),
      FCalculation(std::move(ACalculation)) {}

TDozSortDef::TDozSortDef(const TDozSortDef& Source)
    : TDozNamedDef(Source),
      IsUnique(Source.IsUnique),
      IsVarSize(Source.IsVarSize),
      IsCalculated(Source.IsCalculated),
      LevelCount(Source.LevelCount),
      Items(Source.Items),
      FCalculation(Source.IsCalculated && Source.FCalculation ? Source.FCalculation->Clone()
                                                              : nullptr),
      FSize(Source.FSize) {}

std::unique_ptr<TDozNamedDef> TDozSortDef::Clone() const {
  return std::make_unique<TDozSortDef>(*this);
}

// Items keeps its old contents, which loops bounded by LevelCount no longer reach. IsUnique and
// FSource are not touched, so SetVectorData resets IsUnique on its own.
void TDozSortDef::Clear() {
  IsCalculated = false;
  LevelCount = 0;
  FCalculation.reset();
}

// Does not turn the definition into a calculated one: IsCalculated must be set separately, and
// Covers and CalcSpecification look at that first.
void TDozSortDef::SetCalculation(std::unique_ptr<TDozCalculation> ACalculation) {
  FCalculation = std::move(ACalculation);
}

// A calculation object takes precedence over the stored text.
String TDozSortDef::Source() const {
  return FCalculation ? FCalculation->Source() : FSource;
}

// For levels on columns 3 descending and 1 ascending, without sizes, column numbers give "-$3,
// $1", or "-3, 1" when Readable; names appear bare or as "${Name}". Reverse swaps every direction
// and gives "$3, -$1". For a calculated index only the expression in brackets is returned and the
// formatting arguments play no part.
String TDozSortDef::CalcSpecification(const TDozColumnDefs& ColumnDefs, bool Readable,
                                      bool FieldNumbers, int16_t WithSize, bool Reverse) const {
  if (IsCalculated) {
    // The table level is taken from the first column's type. Without columns it is 0, so no "@"
    // can appear.
    int16_t TableLevel = ColumnDefs.Count() > 0 ? ColumnDefs.Items(0)->DataType->Level() : 0;
    bool Procedural = FCalculation && FCalculation->Kind() == tesZuvudOD;
    return u"(" + String(Procedural && TableLevel >= 5 ? u"@" : u"") + Source() + u")";
  }
  String Result;
  for (int32_t I = 0; I < LevelCount; ++I) {
    const TDozSortLevel& Level = Items[static_cast<size_t>(I)];
    if (I > 0) Result += u", ";
    if (Level.Descending != Reverse) Result += u'-';
    // FieldNo counts from 1 and may not match the given columns; the range test keeps Items() from
    // being called with a bad index, and such a level is shown as "?" unless numbers are asked
    // for.
    bool Known = Level.FieldNo >= 1 && Level.FieldNo <= ColumnDefs.Count();
    const TDozColumnDef* Column = Known ? ColumnDefs.Items(Level.FieldNo - 1) : nullptr;
    if (FieldNumbers)
      Result += (Readable ? u"" : u"$") + IntToStr(Level.FieldNo);
    else if (!Column)
      Result += u'?';
    else if (Readable)
      Result += Column->Name;
    else
      Result += u"${" + Column->Name + u"}";
    // A level without a known column has only its own size to show.
    if (WithSize == 2 || (WithSize == 1 && (!Column || Column->Size != Level.Size))) {
      // Text sizes are turned from bytes into characters by taking off the length prefix: 21 shows
      // as 20 for an 8-bit string, and 42 shows as 20 for UTF-16. Other kinds show their bytes.
      // WithSize 2 shows each length, 1 only those that differ from the column's size.
      int32_t Length = Level.Kind == kColumnTypeString       ? Level.Size - 1
                       : Level.Kind == kColumnTypeWideString ? Level.Size / 2 - 1
                                                             : Level.Size;
      Result += u":" + IntToStr(Length);
    }
  }
  return Result;
}

// Asks whether this index can stand in for the wanted one, whose levels must then be a leading
// part of this one's. Kinds, sizes and uniqueness are not compared. Reverse tells whether to walk
// the index backwards and has a meaning only when the result is true.
bool TDozSortDef::Covers(const TDozSortDef& IndexDef, bool AllowReverse, bool& Reverse) const {
  Reverse = false;
  // A calculated index has no column levels to compare, so it covers only another calculated one
  // with the same calculation, and both calculation objects must be present.
  if (IsCalculated)
    return IndexDef.IsCalculated && FCalculation && IndexDef.FCalculation &&
           FCalculation->IsSame(*IndexDef.FCalculation);
  if (IndexDef.IsCalculated || IndexDef.LevelCount < 1 || IndexDef.LevelCount > LevelCount)
    return false;
  if (Items[0].FieldNo != IndexDef.Items[0].FieldNo) return false;
  // The first level fixes the direction for the rest. An index on 1 ascending, 2 descending covers
  // 1 descending, 2 ascending when read backwards, but not 1 descending, 2 descending: once
  // flipped, level 2 would have to be ascending here.
  bool Flip = Items[0].Descending != IndexDef.Items[0].Descending;
  if (Flip && !AllowReverse) return false;
  Reverse = Flip;
  for (int32_t I = 1; I < IndexDef.LevelCount; ++I) {
    const TDozSortLevel& Mine = Items[static_cast<size_t>(I)];
    const TDozSortLevel& Wanted = IndexDef.Items[static_cast<size_t>(I)];
    if (Mine.FieldNo != Wanted.FieldNo || Mine.Descending != (Wanted.Descending != Flip))
      return false;
  }
  return true;
}

// An exact match has no reversed form, so Reverse is always false and the unnamed parameter is
// ignored.
bool TDozSortDef::Equals(const TDozSortDef& IndexDef, bool, bool& Reverse) const {
  Reverse = false;
  return SameSortDef(*this, IndexDef);
}

// ---- the 50-byte vector

namespace {

// One level takes a 2-byte column number with the direction in its top bit, a 2-byte size and a
// 1-byte kind; ten of them fill the 50 bytes.
constexpr int32_t kVectorEntrySize = 5;
constexpr int16_t kVectorCalculatedMark = -1;
constexpr uint16_t kVectorDescendingBit = 0x8000;
constexpr uint8_t kVectorUniqueMark = 0xFF;
// Offsets of a calculated definition's fields.
constexpr int32_t kVectorKeySizeOffset = 2;
constexpr int32_t kVectorKindOffset = 4;
constexpr int32_t kVectorSourceOffset = 5;

}  // namespace

// Raises an error for each definition that SetVectorData would refuse or read back as something
// different, so reader and writer rules have to change together.
void TDozSortDef::CheckFitsVector() const {
  if (IsCalculated) {
    // A longer source would be cut and come back as another expression.
    const AnsiString source = UnicodeToAnsi(Source());
    if (source.size() > static_cast<size_t>(kSortVectorSourceLength))
      throw EDozEngine(60, {});
    // The vector's 8-bit text ends at a zero byte and holds only what code page 1250 holds.
    if (source.find('\0') != AnsiString::npos || AnsiToUnicode(source) != Source())
      throw EDozEngine(187, {String(u"a calculated index source outside code page 1250")});
    // The calculated form has no byte for uniqueness: it would come back non-unique.
    if (IsUnique)
      throw EDozEngine(187, {String(u"a unique calculated index in this table format")});
    // The reader refuses a key it could not size: what it refuses is never written.
    if (!VectorLevelSizeReads(Items[0]))
      throw EDozEngine(187, {String(u"an index key of this size in this table format")});
    return;
  }
  if (LevelCount > kSortVectorLevels) throw EDozEngine(61, {});
  // Ten levels leave no terminator whose kind byte would carry the uniqueness.
  if (LevelCount == kSortVectorLevels && IsUnique)
    throw EDozEngine(187, {String(u"a unique index of 10 levels in this table format")});
  for (int32_t I = 0; I < LevelCount; ++I) {
    const TDozSortLevel& Level = Items[static_cast<size_t>(I)];
    // A column number of 0 ends the levels, and a first word of all ones (the last column
    // number, descending) marks a calculated definition: such a level would come back as
    // another one.
    const bool calculatedMark =
        I == 0 && Level.Descending && Level.FieldNo == static_cast<int16_t>(kVectorDescendingBit - 1);
    // Column 32767 descending would be written as 0x7FFF with 0x8000 added, which is 0xFFFF or -1,
    // the calculated mark. Only the first level is barred from it, since the reader looks for the
    // mark only in the first word.
    if (Level.FieldNo < 1 || calculatedMark)
      throw EDozEngine(187, {String(u"an index column number of this size in this table format")});
    if (!VectorLevelSizeReads(Level))
      throw EDozEngine(187, {String(u"an index key of this size in this table format")});
  }
}

void TDozSortDef::GetVectorData(TDozSortVector& VectorData) const {
  // Comes before the fill, so a definition that does not fit leaves the caller's vector unchanged.
  CheckFitsVector();
  // The zeros also end the level list: the first unused entry has column number 0, at which the
  // reader stops, so no terminator has to be written.
  VectorData.fill(0);
  uint8_t* V = VectorData.data();
  if (IsCalculated) {
    TdwMemory::WriteInt16(V, 0, kVectorCalculatedMark);
    TdwMemory::WriteInt16(V, kVectorKeySizeOffset, Items[0].Size);
    TdwMemory::WriteInt8(V, kVectorKindOffset, Items[0].Kind);
    TdwMemory::WriteBPAnsiString(V, kVectorSourceOffset, UnicodeToAnsi(Source()),
                                 kSortVectorSourceLength);
    return;
  }
  for (int32_t I = 0; I < LevelCount; ++I) {
    const TDozSortLevel& Level = Items[static_cast<size_t>(I)];
    int32_t Off = I * kVectorEntrySize;
    // Column 3 descending becomes 0x8003. The check above has made sure that the number is at
    // least 1, so it never reaches into the direction bit.
    TdwMemory::WriteUInt16(
        V, Off,
        static_cast<uint16_t>(Level.FieldNo | (Level.Descending ? kVectorDescendingBit : 0)));
    TdwMemory::WriteInt16(V, Off + 2, Level.Size);
    TdwMemory::WriteInt8(V, Off + 4, Level.Kind);
  }
  // Uniqueness sits in the kind byte of the terminating entry: with 2 levels that is byte 2 * 5 +
  // 4 = 14. Its column number stays 0, so the entry still ends the list.
  if (LevelCount < kSortVectorLevels)
    TdwMemory::WriteUInt8(V, LevelCount * kVectorEntrySize + 4, IsUnique ? kVectorUniqueMark : 0);
}

// Replaces the definition by what the vector holds. If a level is refused, the error leaves an
// empty, non-unique definition, because LevelCount is still 0 from Clear. IsVarSize is not part of
// the vector and keeps its value.
void TDozSortDef::SetVectorData(const TDozSortVector& VectorData,
                                const TDozCreateIndexCalculationProc& CreateIndexCalculation,
                                int16_t Level) {
  Clear();
  IsUnique = false;
  const uint8_t* V = VectorData.data();
  // Has to be tested before the levels are read, as the same word would otherwise pass for column
  // 32767 descending.
  if (TdwMemory::ReadInt16(V, 0) == kVectorCalculatedMark) {
    const TDozSortLevel Read{TdwMemory::ReadInt8(V, kVectorKindOffset), 0,
                             TdwMemory::ReadInt16(V, kVectorKeySizeOffset), false};
    CheckVectorLevelSize(*this, Read);
    IsCalculated = true;
    LevelCount = 1;
    Items[0] = Read;
    // The 8-bit text ends at a zero byte (the writer never writes one inside it).
    AnsiString source = TdwMemory::ReadBPAnsiString(V, kVectorSourceOffset, kSortVectorSourceLength);
    // Without a zero byte find gives npos, the largest value, so min keeps the full length.
    source.resize(std::min(source.size(), source.find('\0')));
    FSource = AnsiToUnicode(source);
    // Without a creating function the calculation stays null, and Source() then answers from the
    // text just read.
    if (CreateIndexCalculation) FCalculation = CreateIndexCalculation(FSource, Level);
    return;
  }
  int32_t Count = 0;
  while (Count < kSortVectorLevels) {
    int32_t Off = Count * kVectorEntrySize;
    uint16_t Word = TdwMemory::ReadUInt16(V, Off);
    // The direction bit is masked out, so a word of 0x8000 ends the list just as 0 does.
    if ((Word & ~kVectorDescendingBit) == 0) break;
    const TDozSortLevel Read{TdwMemory::ReadInt8(V, Off + 4),
                             static_cast<int16_t>(Word & ~kVectorDescendingBit),
                             TdwMemory::ReadInt16(V, Off + 2), (Word & kVectorDescendingBit) != 0};
    CheckVectorLevelSize(*this, Read);
    Items[static_cast<size_t>(Count)] = Read;
    ++Count;
  }
  // Set only after all levels have passed the check, so LevelCount never covers entries of a
  // half-read vector.
  LevelCount = static_cast<int16_t>(Count);
  // A full vector has no terminating entry to look at, and IsUnique keeps the false set at the
  // start.
  if (Count < kSortVectorLevels)
    IsUnique = TdwMemory::ReadUInt8(V, Count * kVectorEntrySize + 4) == kVectorUniqueMark;
}

// ---- helpers over definitions

bool SortDefHasColumn(const TDozSortDef& SortDef, int16_t ColumnNo) {
  // The expression of a calculated index is not searched, so the answer is false even if it uses
  // the column.
  if (SortDef.IsCalculated) return false;
  for (int32_t I = 0; I < SortDef.LevelCount; ++I)
    if (SortDef.Items[static_cast<size_t>(I)].FieldNo == ColumnNo) return true;
  return false;
}

// Names play no part. Everything else must agree exactly, including direction and level sizes,
// which makes this stricter than Covers.
bool SameSortDef(const TDozSortDef& A, const TDozSortDef& B) {
  if (A.IsVarSize != B.IsVarSize || A.IsCalculated != B.IsCalculated || A.IsUnique != B.IsUnique ||
      A.LevelCount != B.LevelCount)
    return false;
  // Two calculated indexes are the same by their expressions, never by equal key sizes alone.
  if (A.IsCalculated) return A.Source() == B.Source();
  for (int32_t I = 0; I < A.LevelCount; ++I) {
    const TDozSortLevel& X = A.Items[static_cast<size_t>(I)];
    const TDozSortLevel& Y = B.Items[static_cast<size_t>(I)];
    if (X.Kind != Y.Kind || X.FieldNo != Y.FieldNo || X.Size != Y.Size ||
        X.Descending != Y.Descending)
      return false;
  }
  return true;
}

// The full room of a key, not the bytes a particular one uses: levels of 4 and 21 bytes give 25
// even when the string is short. Calculated keys have a fixed 256 bytes below table level 6 and
// their own size from there on.
int32_t CalcSortKeySize(const TDozSortDef& SortDef, int16_t TableLevel) {
  if (SortDef.IsCalculated) return TableLevel >= 6 ? SortDef.Items[0].Size : 256;
  int32_t Sum = 0;
  for (int32_t I = 0; I < SortDef.LevelCount; ++I)
    Sum += SortDef.Items[static_cast<size_t>(I)].Size;
  return Sum;
}

int32_t CalcIndexInfoSize(const TDozSortDef& SortDef, int16_t TableLevel) {
  return CalcSortKeySize(SortDef, TableLevel) + kIndexInfoKeyOffset;
}

// Key must point at the start of this level's part, and LevelNo counts from 1. In a fixed-size
// index, or for a kind other than string, a level always takes its full size; otherwise the length
// prefix in the key decides.
int32_t CalcKeyLevelSize(const uint8_t* Key, const TDozSortDef& SortDef, int32_t LevelNo,
                         bool HasNullByte, int16_t TableLevel, int32_t Size) {
  const TDozSortLevel& Level = SortDef.Items[static_cast<size_t>(LevelNo - 1)];
  if (!SortDef.IsVarSize ||
      (Level.Kind != kColumnTypeString && Level.Kind != kColumnTypeWideString))
    return Level.Size;
  // Nothing is read before the level is known to hold its flag byte and length prefix.
  const int32_t PrefixBytes =
      Level.Kind == kColumnTypeWideString || Size - (HasNullByte ? 1 : 0) > 256 ? 2 : 1;
  if (Level.Size < PrefixBytes + (HasNullByte ? 1 : 0)) RaiseIndexCorrupt(SortDef);
  int32_t Off = 0;
  if (HasNullByte && TableLevel >= 6) {
    // A zero flag byte ends the level: nothing follows it, so the next level starts one byte
    // later.
    if (TdwMemory::ReadUInt8(Key, 0) == 0) return 1;
    Off = 1;
  }
  int32_t Bytes;
  if (Level.Kind == kColumnTypeWideString) {
    // The prefix counts UTF-16 units and takes the room of one itself: 5 units give (5 + 1) * 2 =
    // 12 bytes, and 13 with a flag byte.
    Bytes = (TdwMemory::ReadUInt16(Key, Off) + 1) * 2;
  } else if (Size - (HasNullByte ? 1 : 0) <= 256) {
    // Size without the flag byte is at most 256 exactly when the text column was given a 1-byte
    // prefix, as for 255 characters. From 256 characters on it is at least 258 and the 2-byte form
    // below applies.
    Bytes = 1 + TdwMemory::ReadUInt8(Key, Off);
  } else {
    Bytes = 2 + TdwMemory::ReadUInt16(Key, Off);
  }
  if (HasNullByte) ++Bytes;
  // A damaged length prefix must not make the key walk past the level's room.
  return std::min<int32_t>(Bytes, Level.Size);
}

// ---------------------------------------------------------------------------------------------
// Checks and keys

TDozCheckDef::TDozCheckDef(const String& AName, std::unique_ptr<TDozCondition> ACondition)
    : TDozNamedDef(AName), FCondition(std::move(ACondition)) {}

// The condition is owned by one check alone, so the clone gets its own copy; a check without a
// condition clones to one without.
std::unique_ptr<TDozNamedDef> TDozCheckDef::Clone() const {
  return std::make_unique<TDozCheckDef>(Name(), FCondition ? FCondition->Clone() : nullptr);
}

TDozCandidateKeyDef::TDozCandidateKeyDef(const String& AName, const String& Columns,
                                         bool AIsPrimary)
    : TDozNamedDef(AName), FIsPrimary(AIsPrimary) {
  // Splits the text at commas and stores bare names: "$Id, ${Name}" gives "Id" and "Name". Empty
  // items are skipped. Commas are found before braces are looked at, so a name in braces cannot
  // contain one here.
  size_t Start = 0;
  while (Start <= Columns.size()) {
    // The last item has no comma, and min turns npos into the end of the text. Start then becomes
    // size + 1, which ends the loop.
    size_t End = std::min(Columns.find(u',', Start), Columns.size());
    String Item = Trim(std::u16string_view(Columns).substr(Start, End - Start));
    Start = End + 1;
    if (Item.empty()) continue;
    Item = WithoutDollar(Item);
    if (!Item.empty() && Item[0] == u'{')
      Item = Item.size() >= 2 ? Item.substr(1, Item.size() - 2) : String();
    FColumnNames.Add(Item);
  }
}

std::unique_ptr<TDozNamedDef> TDozCandidateKeyDef::Clone() const {
  // Built with an empty column text and then filled name by name, so stored names are not parsed
  // again; one that itself starts with "$" would otherwise lose it.
  auto Copy = std::make_unique<TDozCandidateKeyDef>(Name(), String(), FIsPrimary);
  for (int I = 0; I < FColumnNames.Count(); ++I) Copy->AddColumnName(FColumnNames[I]);
  return Copy;
}

const String& TDozCandidateKeyDef::GetColumnName(int32_t Index) const {
  return FColumnNames[Index];
}

String TDozCandidateKeyDef::ColumnNamesStr() const {
  return JoinWithoutDollar(FColumnNames);
}

// Gives the names in the form the constructor can read, such as "${Id},${Name}".
String TDozCandidateKeyDef::ColumnNamesDoz() const {
  String Result;
  for (int I = 0; I < FColumnNames.Count(); ++I) {
    if (I > 0) Result += u',';
    Result += u"${" + FColumnNames[I] + u"}";
  }
  return Result;
}

void TDozCandidateKeyDef::GetKeySpec(TDozKeySpec& KeySpec) const {
  // The record crosses the engine's interface as bytes: its padding byte must not carry
  // whatever the caller's memory held.
  std::memset(&KeySpec, 0, sizeof KeySpec);
  KeySpec.IsPrimaryKey = FIsPrimary;
  // Name and column list are cut to what the record's arrays hold, and the rest of each array is
  // zeroed.
  CopyTerminated(KeySpec.Name, Name());
  CopyTerminated(KeySpec.Fields, FColumnNames.CommaText());
}

TDozForeignKeyDef::TDozForeignKeyDef(const String& AName, const String& AColumnNames,
                                     const String& AParentTableName,
                                     const String& AParentColumnNames,
                                     TDozReferentialAction AUpdateAction,
                                     TDozReferentialAction ADeleteAction)
    : TDozNamedDef(AName),
      FParentTableName(AParentTableName),
      FUpdateAction(AUpdateAction),
      FDeleteAction(ADeleteAction) {
  // Unlike a candidate key, a foreign key keeps each name as given, with its "$" if it has one;
  // the two Str methods take it off when they join the names.
  FColumnNames.SetCommaText(AColumnNames);
  FParentColumnNames.SetCommaText(AParentColumnNames);
}

// For callers with plain names: each column name gets a "$" in front after the lists are split, so
// "Id,No" is stored as "$Id" and "$No". A name that already has one would get a second.
std::unique_ptr<TDozForeignKeyDef> TDozForeignKeyDef::CreateStr(
    const String& AName, const String& AColumnNames, const String& AParentTableName,
    const String& AParentColumnNames, TDozReferentialAction AUpdateAction,
    TDozReferentialAction ADeleteAction) {
  auto Key = std::make_unique<TDozForeignKeyDef>(AName, AColumnNames, AParentTableName,
                                                 AParentColumnNames, AUpdateAction, ADeleteAction);
  for (TStringList* List : {&Key->FColumnNames, &Key->FParentColumnNames})
    for (int I = 0; I < List->Count(); ++I) List->SetStrings(I, u"$" + (*List)[I]);
  return Key;
}

// Uses the constructor, which adds nothing to the names, where CreateStr would put another "$"
// before each.
std::unique_ptr<TDozNamedDef> TDozForeignKeyDef::Clone() const {
  return std::make_unique<TDozForeignKeyDef>(Name(), ColumnNamesDoz(), FParentTableName,
                                             ParentColumnNamesDoz(), FUpdateAction, FDeleteAction);
}

// Gives the stored form, including a leading "$", as a reference into the key's own list: it must
// not outlive the key.
const String& TDozForeignKeyDef::GetColumnName(int32_t Index) const {
  return FColumnNames[Index];
}

const String& TDozForeignKeyDef::GetParentColumnName(int32_t Index) const {
  return FParentColumnNames[Index];
}

String TDozForeignKeyDef::ColumnNamesStr() const {
  return JoinWithoutDollar(FColumnNames);
}

String TDozForeignKeyDef::ParentColumnNamesStr() const {
  return JoinWithoutDollar(FParentColumnNames);
}

std::unique_ptr<TDozNamedDef> TDozTypeDef::Clone() const {
  return std::make_unique<TDozTypeDef>(Name(), TypeCode, SuperTypeCode);
}

}  // namespace doz
