// The relation's text readers and its generic field export over any input, on a relation of one
// column of each indexable kind at a level from the input. An index text either gives an error
// result or a definition that fits the relation, whose entry size is the size of its levels and
// whose order is a strict order with ties broken by record number; field texts either give an
// error result or a field that reads back as text; the generic export answers 0 or -14 and never
// writes past the buffer it is given.
// Input: byte 1 the table level; a line with an index text; a line per column with its text; the
// record bytes; then per export a column, a generic type and a buffer length.
#include <memory>
#include <vector>

#include "engine/foundation/DozDataString.h"
#include "engine/storage/tests/MemoryRelation.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

constexpr int16_t kCodes[] = {
    kColumnTypeChar,       kColumnTypeString,  kColumnTypeSmallInt, kColumnTypeFloat,
    kColumnTypeByte,       kColumnTypeBoolean, kColumnTypeDate,     kColumnTypeEnum,
    kColumnTypeLink,       kColumnTypeTime,    kColumnTypeInteger,  kColumnTypeTimeStamp,
    kColumnTypeWideString, kColumnTypeBigInt,  kColumnTypeGuid,     kColumnTypeMemo};

std::unique_ptr<relationtest::TMemoryRelation> MakeRelation(TDozServices& Services, int16_t Level) {
  auto R = std::make_unique<relationtest::TMemoryRelation>(Services, u"Fuzz.dat", Level);
  int No = 0;
  for (int16_t Code : kCodes) {
    const String Name = u"c" + IntToStr(++No);
    const bool Nullable = ColumnTypeMayBeNullable(Code, Level);
    if (Code == kColumnTypeEnum) {
      R->AddColumn(std::make_unique<TDozEnumColumnDef>(Name, u"Alma,Körte,Szilva",
                                                       Nullable ? kColumnNullable : 0, Level));
    } else if (Code == kColumnTypeString || Code == kColumnTypeWideString) {
      R->AddColumn(Name, TDozDataType::GetStringType(Code, Nullable, 12, String(), Level));
    } else if (Code == kColumnTypeLink) {
      R->AddColumn(std::make_unique<TDozAdlColumnDef>(
          Name, TDozDataType::GetDataType(Code, Nullable, Level), 0, u"Other"));
    } else if (const TDozDataType* Type = TDozDataType::GetDataType(Code, Nullable, Level)) {
      R->AddColumn(Name, Type);
    }
  }
  if (R->Open(false) != 0) return nullptr;
  return R;
}

void IndexText(TDozRelation& R, const String& Text, const std::vector<uint8_t>& A,
               const std::vector<uint8_t>& B) {
  std::unique_ptr<TDozSortDef> Def;
  const int16_t Result = R.CalcIndexDefinition(Text, false, Def);
  if (Result < 0) {
    dozfuzz::Require(Def == nullptr, "a failed index text gives no definition");
    return;
  }
  dozfuzz::Require(Def != nullptr && !Def->IsCalculated, "an index text gives a definition");
  dozfuzz::Require(Def->Size() == CalcIndexInfoSize(*Def, R.Level()),
                   "the entry size is the size of the levels");
  if (!R.CheckIndexDefinition(*Def)) return;  // too large for the level, or variable below 6
  auto X = std::make_unique<TDozLongIndexInfo>(), Y = std::make_unique<TDozLongIndexInfo>();
  dozfuzz::Require(R.CalcIndexInfo(A.data(), *Def, 1, *X) >= 0, "a key is built");
  dozfuzz::Require(R.CalcIndexInfo(B.data(), *Def, 2, *Y) >= 0, "a key is built");
  bool Unique = true;
  dozfuzz::Require(!R.IndexLess(*X, *X, 0, Unique, *Def), "no entry orders before itself");
  const bool XY = R.IndexLess(*X, *Y, 0, Unique, *Def);
  const bool YX = R.IndexLess(*Y, *X, 0, Unique, *Def);
  dozfuzz::Require(XY != YX, "two entries of different records are ordered one way");
  dozfuzz::Require(R.IsSameIndexKey(*X, *X, *Def), "a key equals itself");
}

}  // namespace

DOZ_FUZZ_TARGET(relation_texts) {
  dozfuzz::TFuzzInput In(Data, Size);
  const int16_t Level = static_cast<int16_t>(1 + In.Byte() % 6);
  TDozServices Services(1);
  auto R = MakeRelation(Services, Level);
  if (!R) return;
  const String Index = In.TextLine();
  std::vector<uint8_t> Rec(static_cast<size_t>(R->RecordSize()));
  for (int16_t No = 1; No <= R->ColumnCount(); ++No) {
    const String Text = In.TextLine();
    const bool Undefined = Text.empty();
    if (R->SetAsStringW(Rec.data(), No, Text, Undefined) < 0) continue;
    String Back;
    AnsiString BackA;
    R->GetAsStringW(Rec.data(), No, Back);
    R->GetAsStringA(Rec.data(), No, BackA);
  }
  std::vector<uint8_t> Other(Rec.size());
  const std::string_view Bytes = In.Bytes(Other.size());
  std::copy(Bytes.begin(), Bytes.end(), Other.begin());
  try {
    IndexText(*R, Index, Rec, Other);
  } catch (const Exception&) {
    // a key part the record's bytes cannot be read as
  }
  for (int I = 0; I < 8 && !In.Empty(); ++I) {
    const auto No = static_cast<int16_t>(1 + In.Byte() % R->ColumnCount());
    const auto Generic = static_cast<int16_t>(In.Byte() % 8);
    std::vector<uint8_t> Out(In.Byte() % 80);
    int32_t Indicator = -1;
    const int16_t Result =
        R->GetRecordField(I % 2 == 0 ? Rec.data() : Other.data(), No, Generic, Out.data(),
                          static_cast<int32_t>(Out.size()), Indicator);
    dozfuzz::Require(Result == 0 || Result == -14, "the generic export answers 0 or -14");
    if (Result == 0) dozfuzz::Require(Indicator == 0 || Indicator == 1, "a null indicator is set");
  }
}
