// Column definition streams, the 50-byte index vector and key level sizes over any bytes. A
// column definition that loads has a field of at least one byte and saves and loads again to the
// same bytes; a vector that reads is a definition that fits the vector and reads back the same,
// and every definition the writer takes (also one built from the input) reads back the same;
// a key level never takes more than its size.
// Input: byte 1 the column type, byte 2 the table level, a 16-bit stream length and the column
// stream; 50 bytes of vector; a definition (flags, level count, per level kind, field and size,
// a source line); the key bytes.
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Streams.h"

using namespace doz;

namespace {

constexpr int16_t kCodes[] = {kColumnTypeChar,    kColumnTypeString,  kColumnTypeSmallInt,
                              kColumnTypeFloat,   kColumnTypeByte,    kColumnTypeBoolean,
                              kColumnTypeDate,    kColumnTypeMemo,    kColumnTypeRecordId,
                              kColumnTypeLink,    kColumnTypeBlob,    kColumnTypeTime,
                              kColumnTypeInteger, kColumnTypeTimeStamp, kColumnTypeWideString,
                              kColumnTypeWideMemo, kColumnTypeBigInt, kColumnTypeGuid};

// A calculation reduced to its source, as the index vector's reader compiles it.
class TSourceCalculation : public TDozCalculation {
 public:
  using TDozCalculation::TDozCalculation;
  TDozExpressionSyntax Kind() const override { return tesZuvudOD; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TSourceCalculation>(Source());
  }
  void Prepare(TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  bool IsSame(const TDozCalculation& Other) const override { return Other.Source() == Source(); }
  void Calculate(TDozDataValue&) override {}
  void Calculate(TDozRltnIdx, const uint8_t*, TDozDataValue&) override {}
};

std::unique_ptr<TDozCalculation> Compile(const String& Source, int16_t) {
  return std::make_unique<TSourceCalculation>(Source);
}

std::vector<uint8_t> Saved(const TDozColumnDef& Def) {
  TMemoryStream s;
  Def.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

void ColumnStream(dozfuzz::TFuzzInput& In) {
  const int16_t code = kCodes[In.Byte() % std::size(kCodes)];
  const int16_t level = static_cast<int16_t>(1 + In.Byte() % 6);
  const std::string_view bytes = In.Bytes(In.U16() % 512);
  const doz::TDozDataType* type = code == kColumnTypeString || code == kColumnTypeWideString
                                 ? doz::TDozDataType::GetStringType(code, true, 20, String(), level)
                                 : doz::TDozDataType::GetDataType(code, true, level);
  if (type == nullptr) return;
  std::unique_ptr<TDozColumnDef> def = TDozColumnDef::CreateColumnDef(u"c", type, 0);
  if (!def) return;
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  try {
    def->LoadFromStream(s);
  } catch (const Exception&) {
    return;  // a short or refused stream
  }
  dozfuzz::Require(def->Size >= 1, "a loaded column has a field of at least one byte");
  const std::vector<uint8_t> first = Saved(*def);
  std::unique_ptr<TDozColumnDef> again = def->Clone();
  TMemoryStream s2;
  s2.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  s2.SetPosition(4);  // the placeholder is read by whoever chooses the class
  again->LoadFromStream(s2);
  dozfuzz::Require(Saved(*again) == first, "a loaded column saves and loads to the same bytes");
  TDozColumnDefs defs;
  defs.Add(std::move(def));
  dozfuzz::Require(defs.RecordSize() >= 1, "a column makes a record of at least one byte");
}

// Writes Def as a vector and reads it back; the copy must be the same definition.
void VectorRoundTrip(const TDozSortDef& Def) {
  TDozSortVector vector{};
  Def.GetVectorData(vector);
  TDozSortDef read(u"r");
  try {
    read.SetVectorData(vector, Compile, 3);
  } catch (const EDozEngine&) {
    dozfuzz::PropertyFailed("the reader takes every vector the writer wrote");
  }
  dozfuzz::Require(SameSortDef(Def, read) && read.IsUnique == Def.IsUnique &&
                       read.IsCalculated == Def.IsCalculated,
                   "a definition reads back from its vector");
}

void Vector(dozfuzz::TFuzzInput& In) {
  TDozSortVector vector{};
  const std::string_view bytes = In.Bytes(kSortVectorSize);
  std::copy(bytes.begin(), bytes.end(), vector.begin());
  TDozSortDef read(u"v");
  try {
    read.SetVectorData(vector, Compile, 3);
  } catch (const EDozEngine&) {
    return;
  }
  try {
    read.CheckFitsVector();
  } catch (const EDozEngine&) {
    dozfuzz::PropertyFailed("a definition read from a vector fits the vector");
  }
  VectorRoundTrip(read);
}

void BuiltDefinition(dozfuzz::TFuzzInput& In) {
  const uint8_t flags = In.Byte();
  const int levels = 1 + In.Byte() % 12;
  std::unique_ptr<TDozSortDef> def;
  if (flags & 2) {
    def = std::make_unique<TDozSortDef>(u"b", Compile(In.TextLine(), 3), (flags & 1) != 0);
    def->LevelCount = 1;
    def->Items[0] = {kColumnTypeString, 0, static_cast<int16_t>(1 + In.Byte()), false};
  } else {
    def = std::make_unique<TDozSortDef>(u"b");
    def->IsUnique = flags & 1;
    def->LevelCount = static_cast<int16_t>(levels);
    for (int i = 0; i < levels; ++i)
      def->Items[i] = {static_cast<int8_t>(kCodes[In.Byte() % std::size(kCodes)]),
                       static_cast<int16_t>(1 + In.Byte() % 64),
                       static_cast<int16_t>(1 + In.Byte() % 64), In.Bool()};
  }
  try {
    def->CheckFitsVector();
  } catch (const EDozEngine&) {
    return;
  }
  VectorRoundTrip(*def);
}

void KeyLevels(dozfuzz::TFuzzInput& In) {
  TDozSortDef def(u"k");
  def.IsVarSize = In.Bool();
  def.LevelCount = static_cast<int16_t>(1 + In.Byte() % 4);
  const int16_t level = static_cast<int16_t>(1 + In.Byte() % 6);
  int32_t total = 0;
  for (int i = 0; i < def.LevelCount; ++i) {
    def.Items[i] = {static_cast<int8_t>(kCodes[In.Byte() % std::size(kCodes)]),
                    static_cast<int16_t>(i + 1), static_cast<int16_t>(1 + In.Byte() % 40), false};
    total += def.Items[i].Size;
  }
  const std::string_view bytes = In.Bytes(static_cast<size_t>(total));
  std::vector<uint8_t> key(bytes.begin(), bytes.end());
  key.resize(static_cast<size_t>(total));
  const bool hasNullByte = In.Bool();
  for (int32_t n = 1, at = 0; n <= def.LevelCount; ++n) {
    const int32_t size = def.Items[n - 1].Size;
    int32_t used = 0;
    try {
      used = CalcKeyLevelSize(key.data() + at, def, n, hasNullByte, level, size);
    } catch (const EDozEngine&) {
      return;  // a level too small for its flag byte and length prefix is refused (95)
    }
    dozfuzz::Require(used >= 0 && used <= size, "a key level takes at most its size");
    at += size;
  }
}

}  // namespace

DOZ_FUZZ_TARGET(definitions) {
  dozfuzz::TFuzzInput in(Data, Size);
  ColumnStream(in);
  Vector(in);
  BuiltDefinition(in);
  KeyLevels(in);
}
