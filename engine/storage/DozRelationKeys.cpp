// DozRelation: index keys — building the key of a record (column and calculated keys), comparing
// key parts and whole entries in index order, and the comparisons of record-id and full-text
// keys. Stored indexes depend on this order: changing it breaks every index file written.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozRelation.h"

namespace doz {
namespace {

int Sign(int64_t V) {
  return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

template <class T>
int CompareValues(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// The characters of a word-prefixed UTF-16 text of at most MaxChars characters, aligned for
// the collation.
TWideText WideTextAt(const uint8_t* P, int32_t MaxChars) {
  return TWideText(P + 2, std::min<int32_t>(TdwMemory::ReadUInt16(P, 0), std::max(MaxChars, 0)));
}

}  // namespace

// ---- building keys ----

int16_t TDozRelation::CalcIndexInfo(const uint8_t* RecBuffer, const TDozSortDef& IndexDef,
                                    int32_t RecordNo, TDozLongIndexInfo& IndexInfo) {
  return IndexDef.IsCalculated ? CalcIndexInfoC(RecBuffer, IndexDef, RecordNo, IndexInfo)
                               : CalcIndexInfoH(RecBuffer, IndexDef, RecordNo, IndexInfo);
}

int16_t TDozRelation::CalcIndexInfoC(const uint8_t* RecBuffer, const TDozSortDef& IndexDef,
                                     int32_t RecordNo, TDozLongIndexInfo& IndexInfo) {
  TDozCalculation* Calc = IndexDef.Calculation();
  const TDozDataType* Type = Calc != nullptr ? Calc->ResultType() : nullptr;
  if (Type == nullptr) return -28;
  ClearIndexInfoKey(&IndexInfo, IndexDef.Size());
  TDozDataValue Value;
  Type->SetReference(Value, IndexInfo.Key);
  Calc->Calculate(FRltnIdx, RecBuffer, Value);
  IndexInfo.DateiVerweis = RecordNo;
  return Type->DataSize();
}

int16_t TDozRelation::CalcIndexInfoH(const uint8_t* RecBuffer, const TDozSortDef& IndexDef,
                                     int32_t RecordNo, TDozLongIndexInfo& IndexInfo) {
  const int16_t L = Level();
  IndexInfo.DateiVerweis = RecordNo;
  ClearIndexInfoKey(&IndexInfo, IndexDef.Size());
  uint8_t* Key = IndexInfo.Key;
  int32_t Offset = 0;
  for (int32_t I = 0; I < IndexDef.LevelCount; ++I) {
    const TDozSortLevel& Item = IndexDef.Items[static_cast<size_t>(I)];
    // A level of no column (the mask level of a relation table's fast index) is filled by the
    // one who writes the entry; a record gives it zeros.
    if (Item.FieldNo < 1) {
      Offset += Item.Size;
      continue;
    }
    const TDozColumnDef* Column = GetColumnDef(Item.FieldNo);
    const bool Nullable = Column->HasNullByte();
    const uint8_t* Field = RecBuffer + Column->Position;
    if (Item.Kind == kSortKindRelatedRecNo) {
      const int32_t RecordId = TdwMemory::ReadInt32(RecBuffer, Item.FieldNo == 1 ? 0 : 4);
      const auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(Column);
      TDozRelation* Related = Adl != nullptr ? SessionRelation(Adl->LinkedRltnIdx) : nullptr;
      TdwMemory::WriteInt32(Key, Offset, Related != nullptr ? Related->FindRecordId(RecordId) : 0);
      Offset += 4;
      continue;
    }
    std::memcpy(Key + Offset, Field, static_cast<size_t>(Item.Size));
    const bool Prefix = Item.Size != Column->Size;
    if (Prefix) {
      const bool Wide = Item.Kind == kColumnTypeWideString;
      const bool ByteLength = (!Wide && Item.Size < 257) || (Item.Size == 257 && Nullable);
      const int32_t LengthPos = Offset + (L >= 6 && Nullable ? 1 : 0);
      const int32_t Flag = Nullable ? 1 : 0;
      if (ByteLength) {
        const int32_t Max = Item.Size - 1 - Flag;
        if (Key[LengthPos] > Max) Key[LengthPos] = static_cast<uint8_t>(std::max(Max, 0));
      } else {
        int32_t Max = Item.Size - 2 - Flag;
        if (Wide) Max /= 2;
        if (TdwMemory::ReadUInt16(Key, LengthPos) > Max)
          TdwMemory::WriteUInt16(Key, LengthPos, static_cast<uint16_t>(std::max(Max, 0)));
      }
    }
    const bool FlagCopied = Nullable && (IndexDef.IsVarSize || Prefix);
    if (L >= 6 && FlagCopied) Key[Offset] = Field[0];
    Offset += CalcKeyLevelSize(Key + Offset, IndexDef, I + 1, Nullable, L, Column->Size);
    if (L < 6 && FlagCopied) Key[Offset - 1] = Field[Column->Size - 1];
    if (L < 4 && Nullable) Key[Offset - 1] = 0;
  }
  // A variable-size key ends at its last level's text: the field's bytes copied past it (what
  // the record's buffer held after the text, a former longer value) are no part of the key.
  if (IndexDef.IsVarSize) {
    const int32_t KeyBytes = IndexDef.Size() - kIndexInfoKeyOffset;
    if (Offset < KeyBytes) std::memset(Key + Offset, 0, static_cast<size_t>(KeyBytes - Offset));
  }
  return static_cast<int16_t>(Offset);
}

int16_t TDozRelation::CalcRecordIdIndexInfo(int32_t RecordId, int32_t RecordNo,
                                            TDozLongIndexInfo& IndexInfo) {
  IndexInfo.DateiVerweis = RecordNo;
  TdwMemory::WriteInt32(IndexInfo.Key, 0, RecordId);
  return 0;
}

// ---- comparing ----

int TDozRelation::CompareFields(const uint8_t* Value1, const uint8_t* Value2, int16_t DataType,
                                int32_t DataSize1, int32_t DataSize2, int32_t FieldSize,
                                bool HasNullByte, int16_t TableLevel, uint32_t LocaleId,
                                TStrCmpOptions Options) {
  if (HasNullByte && TableLevel >= 6 && (Value1[0] == 0 || Value2[0] == 0))
    return Value1[0] - Value2[0];
  if (HasNullByte && (TableLevel == 4 || TableLevel == 5) && DataSize1 > 0 && DataSize2 > 0) {
    const uint8_t Last1 = Value1[DataSize1 - 1];
    const uint8_t Last2 = Value2[DataSize2 - 1];
    if (Last1 == 0 || Last2 == 0) return Last1 - Last2;
  }
  const int32_t D = HasNullByte && TableLevel >= 6 ? 1 : 0;
  const uint8_t* A = Value1 + D;
  const uint8_t* B = Value2 + D;
  int Result = 0;
  switch (DataType) {
    case kColumnTypeChar:
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeEnum:
      Result = CompareValues(A[0], B[0]);
      break;
    case kColumnTypeSmallInt:
      Result = CompareValues(TdwMemory::ReadInt16(A, 0), TdwMemory::ReadInt16(B, 0));
      break;
    case kColumnTypeFloat:
      Result = CompareValues(TdwMemory::ReadDouble(A, 0), TdwMemory::ReadDouble(B, 0));
      break;
    case kColumnTypeTime:
      Result = FieldSize < 4
                   ? CompareValues(TdwMemory::ReadInt16(A, 0), TdwMemory::ReadInt16(B, 0))
                   : CompareValues(TdwMemory::ReadInt32(A, 0), TdwMemory::ReadInt32(B, 0));
      break;
    case kColumnTypeDate:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
    case kSortKindRelatedRecNo:
      Result = CompareValues(TdwMemory::ReadInt32(A, 0), TdwMemory::ReadInt32(B, 0));
      break;
    case kColumnTypeTimeStamp:
      Result = CompareValues(TdwMemory::ReadInt32(A, 0), TdwMemory::ReadInt32(B, 0));
      if (Result == 0)
        Result = CompareValues(TdwMemory::ReadInt32(A, 4), TdwMemory::ReadInt32(B, 4));
      break;
    case kColumnTypeBigInt:
      Result = CompareValues(TdwMemory::ReadInt64(A, 0), TdwMemory::ReadInt64(B, 0));
      break;
    case kColumnTypeGuid:
      Result = Sign(CompareGuids(TdwMemory::ReadGuid(A, 0), TdwMemory::ReadGuid(B, 0)));
      break;
    case kColumnTypeString: {
      // Lengths are bounded by what each part holds, whatever its prefix says.
      const bool WordLength = HasNullByte ? FieldSize > 257 : FieldSize > 256;
      const int32_t Prefix = WordLength ? 2 : 1;
      int32_t Len1 = WordLength ? TdwMemory::ReadUInt16(A, 0) : A[0];
      int32_t Len2 = WordLength ? TdwMemory::ReadUInt16(B, 0) : B[0];
      Len1 = std::clamp(Len1, 0, std::max(DataSize1 - D - Prefix, 0));
      Len2 = std::clamp(Len2, 0, std::max(DataSize2 - D - Prefix, 0));
      Result =
          CollateCompareA(reinterpret_cast<const char*>(A + Prefix),
                          reinterpret_cast<const char*>(B + Prefix), Len1, Options, LocaleId, Len2);
      break;
    }
    case kColumnTypeWideString: {
      const int32_t Max1 = std::max((DataSize1 - D - 2) / 2, 0);
      const int32_t Max2 = std::max((DataSize2 - D - 2) / 2, 0);
      if (LocaleId == kBuiltInLocaleId) {
        // The built-in order reads the stored characters in place; a text ending in the zero
        // character (a prefix bound) takes the collation's general way.
        const int32_t Len1 = std::min<int32_t>(TdwMemory::ReadUInt16(A, 0), Max1);
        const int32_t Len2 = std::min<int32_t>(TdwMemory::ReadUInt16(B, 0), Max2);
        if ((Len1 == 0 || TdwMemory::ReadUInt16(A, 2 * Len1) != 0) &&
            (Len2 == 0 || TdwMemory::ReadUInt16(B, 2 * Len2) != 0)) {
          Result = BuiltInCompareImageW(A + 2, B + 2, Len1, Options, Len2);
          break;
        }
      }
      const TWideText S1 = WideTextAt(A, Max1);
      const TWideText S2 = WideTextAt(B, Max2);
      Result = CollateCompareW(S1.Data(), S2.Data(), S1.Length(), Options, LocaleId, S2.Length());
      break;
    }
    default:
      return 0;
  }
  if (Result == 0 && HasNullByte && TableLevel <= 3 && DataSize1 > 0 && DataSize2 > 0)
    return Value1[DataSize1 - 1] - Value2[DataSize2 - 1];
  return Result;
}

namespace {

// The bytes level LevelNo (1-based) of a key takes: the level's size unless a variable-size
// definition holds a text there (CalcKeyLevelSize reads its length then).
inline int32_t LevelBytes(const uint8_t* Key, const TDozSortDef& Z, int32_t LevelNo, bool Flag,
                          int16_t TableLevel, int32_t ColumnSize) {
  const TDozSortLevel& Item = Z.Items[static_cast<size_t>(LevelNo - 1)];
  if (!Z.IsVarSize || (Item.Kind != kColumnTypeString && Item.Kind != kColumnTypeWideString))
    return Item.Size;
  return CalcKeyLevelSize(Key, Z, LevelNo, Flag, TableLevel, ColumnSize);
}

// Walks the levels of two entries side by side, comparing each level as the index order does.
// Calls Visit(level result) per level; stops when Visit answers false.
// X and Y are the keys of two entries (the bytes after their record numbers), at any address.
// Every walk of an index compares entries this way at each step, so nothing here allocates and
// the column's collation is looked up only for the text levels that use it.
template <class F>
void CompareLevels(TDozRelation& Relation, const uint8_t* XKey, const uint8_t* YKey,
                   const TDozSortDef& Z, TStrCmpOptions Options, F Visit) {
  const int16_t L = Relation.Level();
  if (Z.IsCalculated) {
    const bool Flag = L >= 6;
    const int16_t Size = Z.Items[0].Size;
    Visit(TDozRelation::CompareFields(XKey, YKey, Z.Items[0].Kind,
                                      CalcKeyLevelSize(XKey, Z, 1, Flag, L, Size),
                                      CalcKeyLevelSize(YKey, Z, 1, Flag, L, Size), Size, Flag, L,
                                      kBuiltInLocaleId, Options),
          false);
    return;
  }
  int32_t OffX = 0, OffY = 0;
  for (int32_t I = 0; I < Z.LevelCount; ++I) {
    const TDozSortLevel& Item = Z.Items[static_cast<size_t>(I)];
    if (Item.FieldNo < 1) {
      const int R = TDozRelation::CompareFields(XKey + OffX, YKey + OffY, Item.Kind, Item.Size,
                                                Item.Size, Item.Size, false, L, kBuiltInLocaleId, 0);
      if (!Visit(R, Item.Descending)) return;
      OffX += Item.Size;
      OffY += Item.Size;
      continue;
    }
    const TDozColumnDef* Column = Relation.GetColumnDef(Item.FieldNo);
    const bool Flag = Column->HasNullByte();
    const int32_t SizeX = LevelBytes(XKey + OffX, Z, I + 1, Flag, L, Column->Size);
    const int32_t SizeY = LevelBytes(YKey + OffY, Z, I + 1, Flag, L, Column->Size);
    const bool Text = Item.Kind == kColumnTypeString || Item.Kind == kColumnTypeWideString;
    const int R = TDozRelation::CompareFields(
        XKey + OffX, YKey + OffY, Item.Kind, SizeX, SizeY, Column->Size, Flag, L,
        Text ? Column->LocaleId() : 0,
        Text ? static_cast<TStrCmpOptions>(Column->StrCmpOptions() | Options) : Options);
    if (!Visit(R, Item.Descending)) return;
    OffX += SizeX;
    OffY += SizeY;
  }
}

}  // namespace

namespace {

// ---- planned comparison of index entries ----
// What one key level needs for its comparison, worked out from the sort definition and the
// column once instead of on every compare. Plans are kept per thread (no lock, no sharing), one
// per definition in a small table by the definition's address, and a level's plan is used only
// while the level and its column still read as they did when it was made (same level bytes,
// column object, type, options and size), so a changed definition or column simply makes the
// level planned again. The order is CompareFields' in every case: a level no fast way serves
// goes through it.

// How a level compares.
enum class TLevelWay : uint8_t {
  General,  // through CompareFields
  Int8,     // one unsigned byte
  Int16,
  Int32,
  Int64,
  Double,
  WideBuiltIn,    // UTF-16 text under the built-in collation, read in place
  NarrowBuiltIn,  // 8-bit text under the built-in collation
};

static_assert(sizeof(TDozSortLevel) == sizeof(uint64_t));

// A level's fields as one word (a level read as other bytes only makes it planned again).
inline uint64_t LevelBits(const TDozSortLevel& Item) {
  uint64_t Bits;
  std::memcpy(&Bits, &Item, sizeof Bits);
  return Bits;
}

struct TLevelPlan {
  // What the plan was made from.
  uint64_t ItemBits = 0;
  const TDozColumnDef* Column = nullptr;
  const TDozDataType* DataType = nullptr;
  uint32_t ColumnOptions = 0;
  int32_t ColumnSize = 0;
  int16_t FieldNo = -1;
  int16_t Size = 0;
  int8_t Kind = 0;
  bool Descending = false;
  bool Made = false;
  // What the comparison uses.
  TLevelWay Way = TLevelWay::General;
  bool Flag = false;          // the part carries a null flag
  bool FlagInFront = false;   // ... as its first byte (level 6 on)
  bool VarText = false;       // a text part of a variable-size key: its length is read
  bool WordPrefix = false;    // VarText: a 2-byte length prefix
  bool WordLength = false;    // an 8-bit text's length prefix takes 2 bytes (CompareFields' rule)
  bool OwnOptions = false;    // the caller's options do not apply (a level of no column)
  uint32_t LocaleId = 0;
  TStrCmpOptions Options = 0;

  bool Matches(const TDozSortLevel& Item, const TDozColumnDef* C) const {
    return Made && LevelBits(Item) == ItemBits && C == Column &&
           (C == nullptr ||
            (C->DataType == DataType && C->Options == ColumnOptions && C->Size == ColumnSize));
  }
};

// Levels a plan keeps; further levels are planned on each compare.
constexpr int32_t kPlannedLevels = 8;

struct TKeyPlan {
  const TDozSortDef* Def = nullptr;
  const TDozRelation* Relation = nullptr;
  int16_t TableLevel = 0;
  bool IsVarSize = false;
  std::array<TLevelPlan, kPlannedLevels> Levels{};
};

// Plans kept per thread: a definition takes the slot its address hashes to.
constexpr size_t kKeptPlans = 16;

thread_local std::array<TKeyPlan, kKeptPlans> tKeyPlans;

inline TKeyPlan& PlanFor(const TDozRelation* Relation, const TDozSortDef& Z, int16_t TableLevel) {
  const auto A = reinterpret_cast<uintptr_t>(&Z);
  TKeyPlan& P = tKeyPlans[((A >> 4) ^ (A >> 12)) % kKeptPlans];
  if (P.Def != &Z || P.Relation != Relation || P.TableLevel != TableLevel ||
      P.IsVarSize != Z.IsVarSize) {
    P.Def = &Z;
    P.Relation = Relation;
    P.TableLevel = TableLevel;
    P.IsVarSize = Z.IsVarSize;
    for (TLevelPlan& Level : P.Levels) Level.Made = false;
  }
  return P;
}

// Plans level LevelNo (1-based) of Z; Key is that level's part of an entry.
void MakeLevelPlan(TLevelPlan& P, const TDozSortDef& Z, int32_t LevelNo,
                   const TDozColumnDef* Column, int16_t L, const uint8_t* Key) {
  const TDozSortLevel& Item = Z.Items[static_cast<size_t>(LevelNo - 1)];
  P = TLevelPlan{};
  P.ItemBits = LevelBits(Item);
  P.Column = Column;
  P.FieldNo = Item.FieldNo;
  P.Size = Item.Size;
  P.Kind = Item.Kind;
  P.Descending = Item.Descending;
  P.Made = true;
  if (Column == nullptr) {
    P.ColumnSize = Item.Size;
    P.LocaleId = kBuiltInLocaleId;
    P.OwnOptions = true;
  } else {
    P.DataType = Column->DataType;
    P.ColumnOptions = Column->Options;
    P.ColumnSize = Column->Size;
    P.Flag = Column->HasNullByte();
  }
  P.FlagInFront = P.Flag && L >= 6;
  const bool Text = Item.Kind == kColumnTypeString || Item.Kind == kColumnTypeWideString;
  if (Text && Column != nullptr) {
    P.LocaleId = Column->LocaleId();
    P.Options = Column->StrCmpOptions();
  }
  if (Text && Z.IsVarSize && Column != nullptr) {
    P.VarText = true;
    P.WordPrefix =
        Item.Kind == kColumnTypeWideString || P.ColumnSize - (P.Flag ? 1 : 0) > 256;
    // A level too small for its flag and prefix is damaged: CalcKeyLevelSize reports it
    // before reading the key.
    if (Item.Size < (P.WordPrefix ? 2 : 1) + (P.Flag ? 1 : 0)) {
      P.Made = false;
      CalcKeyLevelSize(Key, Z, LevelNo, P.Flag, L, P.ColumnSize);
    }
  }
  // A null flag at the end (below level 6) takes part in the order by rules of its own.
  if (P.Flag && !P.FlagInFront) return;
  switch (Item.Kind) {
    case kColumnTypeChar:
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeEnum:
      P.Way = TLevelWay::Int8;
      break;
    case kColumnTypeSmallInt:
      P.Way = TLevelWay::Int16;
      break;
    case kColumnTypeTime:
      P.Way = P.ColumnSize < 4 ? TLevelWay::Int16 : TLevelWay::Int32;
      break;
    case kColumnTypeDate:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
    case kSortKindRelatedRecNo:
      P.Way = TLevelWay::Int32;
      break;
    case kColumnTypeBigInt:
      P.Way = TLevelWay::Int64;
      break;
    case kColumnTypeFloat:
      P.Way = TLevelWay::Double;
      break;
    case kColumnTypeWideString:
      if (P.LocaleId == kBuiltInLocaleId) P.Way = TLevelWay::WideBuiltIn;
      break;
    case kColumnTypeString:
      if (P.LocaleId == kBuiltInLocaleId) P.Way = TLevelWay::NarrowBuiltIn;
      P.WordLength = P.Flag ? P.ColumnSize > 257 : P.ColumnSize > 256;
      break;
    default:
      break;
  }
}

// The bytes a planned level takes at Key (CalcKeyLevelSize's rule).
inline int32_t PlannedLevelBytes(const TLevelPlan& P, const uint8_t* Key) {
  if (!P.VarText) return P.Size;
  int32_t Off = 0;
  if (P.FlagInFront) {
    if (Key[0] == 0) return 1;
    Off = 1;
  }
  int32_t Bytes;
  if (P.Kind == kColumnTypeWideString)
    Bytes = (TdwMemory::ReadUInt16(Key, Off) + 1) * 2;
  else if (P.WordPrefix)
    Bytes = 2 + TdwMemory::ReadUInt16(Key, Off);
  else
    Bytes = 1 + Key[Off];
  if (P.Flag) ++Bytes;
  return std::min<int32_t>(Bytes, P.Size);
}

// The values of a number level (Way Int8 .. Double) at A and B, past any null flag.
template <TLevelWay Way>
[[gnu::always_inline]] inline int ComparePlannedNumbers(const uint8_t* A, const uint8_t* B) {
  if constexpr (Way == TLevelWay::Int8) return CompareValues(A[0], B[0]);
  if constexpr (Way == TLevelWay::Int16)
    return CompareValues(TdwMemory::ReadInt16(A, 0), TdwMemory::ReadInt16(B, 0));
  if constexpr (Way == TLevelWay::Int32)
    return CompareValues(TdwMemory::ReadInt32(A, 0), TdwMemory::ReadInt32(B, 0));
  if constexpr (Way == TLevelWay::Int64)
    return CompareValues(TdwMemory::ReadInt64(A, 0), TdwMemory::ReadInt64(B, 0));
  if constexpr (Way == TLevelWay::Double)
    return CompareValues(TdwMemory::ReadDouble(A, 0), TdwMemory::ReadDouble(B, 0));
}

// One planned level of two entries, as CompareFields orders it (before the direction).
[[gnu::always_inline]] inline int ComparePlannedLevel(const TLevelPlan& P, const uint8_t* X,
                                                      const uint8_t* Y, int32_t SizeX,
                                                      int32_t SizeY, int16_t L,
                                                      TStrCmpOptions Options) {
  const TStrCmpOptions Opts =
      P.OwnOptions ? TStrCmpOptions{0} : static_cast<TStrCmpOptions>(P.Options | Options);
  const uint8_t* A = X;
  const uint8_t* B = Y;
  if (P.Way != TLevelWay::General && P.FlagInFront) {
    if (X[0] == 0 || Y[0] == 0) return X[0] - Y[0];
    ++A;
    ++B;
  }
  switch (P.Way) {
    case TLevelWay::Int8:
      return ComparePlannedNumbers<TLevelWay::Int8>(A, B);
    case TLevelWay::Int16:
      return ComparePlannedNumbers<TLevelWay::Int16>(A, B);
    case TLevelWay::Int32:
      return ComparePlannedNumbers<TLevelWay::Int32>(A, B);
    case TLevelWay::Int64:
      return ComparePlannedNumbers<TLevelWay::Int64>(A, B);
    case TLevelWay::Double:
      return ComparePlannedNumbers<TLevelWay::Double>(A, B);
    case TLevelWay::WideBuiltIn: {
      const int32_t D = P.FlagInFront ? 1 : 0;
      const int32_t Len1 =
          std::min<int32_t>(TdwMemory::ReadUInt16(A, 0), std::max((SizeX - D - 2) / 2, 0));
      const int32_t Len2 =
          std::min<int32_t>(TdwMemory::ReadUInt16(B, 0), std::max((SizeY - D - 2) / 2, 0));
      // A text ending in the zero character (a prefix bound) takes the general way.
      if ((Len1 == 0 || TdwMemory::ReadUInt16(A, 2 * Len1) != 0) &&
          (Len2 == 0 || TdwMemory::ReadUInt16(B, 2 * Len2) != 0))
        return BuiltInCompareImageW(A + 2, B + 2, Len1, Opts, Len2);
      break;
    }
    case TLevelWay::NarrowBuiltIn: {
      // Lengths are bounded by what each part holds, whatever its prefix says.
      const int32_t D = P.FlagInFront ? 1 : 0;
      const int32_t Prefix = P.WordLength ? 2 : 1;
      const int32_t Len1 = std::clamp<int32_t>(P.WordLength ? TdwMemory::ReadUInt16(A, 0) : A[0],
                                               0, std::max(SizeX - D - Prefix, 0));
      const int32_t Len2 = std::clamp<int32_t>(P.WordLength ? TdwMemory::ReadUInt16(B, 0) : B[0],
                                               0, std::max(SizeY - D - Prefix, 0));
      // A text ending in the zero character (a prefix bound) takes the general way.
      if ((Len1 == 0 || A[Prefix + Len1 - 1] != 0) && (Len2 == 0 || B[Prefix + Len2 - 1] != 0))
        return BuiltInCompareA(reinterpret_cast<const char*>(A + Prefix),
                               reinterpret_cast<const char*>(B + Prefix), Len1, Opts, Len2);
      break;
    }
    case TLevelWay::General:
      break;
  }
  return TDozRelation::CompareFields(X, Y, P.Kind, SizeX, SizeY, P.ColumnSize, P.Flag, L,
                                     P.LocaleId, Opts);
}

// The levels from First (0-based) on of a definition longer than a plan keeps, each planned
// anew; the result after the direction.
[[gnu::noinline]] int CompareUnplannedLevels(TDozRelation& Relation, const uint8_t* XKey,
                                             const uint8_t* YKey, int32_t OffX, int32_t OffY,
                                             int32_t First, const TDozSortDef& Z, int16_t L,
                                             TStrCmpOptions Options) {
  for (int32_t I = First; I < Z.LevelCount; ++I) {
    const TDozSortLevel& Item = Z.Items[static_cast<size_t>(I)];
    const TDozColumnDef* Column =
        Item.FieldNo < 1 ? nullptr : Relation.GetColumnDef(Item.FieldNo);
    TLevelPlan P;
    MakeLevelPlan(P, Z, I + 1, Column, L, XKey + OffX);
    const int32_t SizeX = PlannedLevelBytes(P, XKey + OffX);
    const int32_t SizeY = PlannedLevelBytes(P, YKey + OffY);
    const int R = ComparePlannedLevel(P, XKey + OffX, YKey + OffY, SizeX, SizeY, L, Options);
    if (R != 0) return P.Descending ? -R : R;
    OffX += SizeX;
    OffY += SizeY;
  }
  return 0;
}

}  // namespace

namespace {

// Appends V as Bytes (1 to 8) bytes, high byte first.
void AppendBigEndian(std::string& Key, uint64_t V, int32_t Bytes) {
  uint64_t High = V << (8 * (8 - Bytes));  // the Bytes bytes at the top, high byte first
  if constexpr (std::endian::native == std::endian::little) High = __builtin_bswap64(High);
  char Out[8];
  std::memcpy(Out, &High, 8);
  Key.append(Out, static_cast<size_t>(Bytes));
}

// A signed number of Bytes bytes in the order of its value.
void AppendSigned(std::string& Key, int64_t V, int32_t Bytes) {
  const uint64_t Sign = uint64_t{1} << (8 * Bytes - 1);
  AppendBigEndian(Key, static_cast<uint64_t>(V) ^ Sign, Bytes);
}

// Turns each of Count bytes at P into its complement, which orders them the other way round.
void InvertBytes(char* P, size_t Count) {
  size_t B = 0;
  for (; B + 8 <= Count; B += 8) {
    uint64_t Word;
    std::memcpy(&Word, P + B, 8);
    Word = ~Word;
    std::memcpy(P + B, &Word, 8);
  }
  for (; B < Count; ++B) P[B] = static_cast<char>(~P[B]);
}

enum class TKeyLevel {
  Exact,    // equal bytes: the level compares equal, the next level follows
  Stop,     // the level's order has no such bytes: it and every later level are left out
  NoKey,    // this entry's value has none: the entry gets no key at all
};

// A built-in text's codes, their end, and under accent-sensitive options its accents.
template <typename Char>
TKeyLevel AppendTextSortKey(const Char* Text, int32_t Len, TStrCmpOptions Options,
                            std::string& Key) {
  AppendBuiltInSortCodes(Text, Len, Options, Key);
  // Every code is above zero: the end (a code's bytes of zeros) orders a text before its longer
  // continuations.
  Key.append(sizeof(Char), '\0');
  if ((Options & scoAccentSensitive) && !AppendBuiltInAccentKey(Text, Len, Options, Key))
    return TKeyLevel::NoKey;
  return TKeyLevel::Exact;
}

// Whether the values of a level of this type and collation have bytes in their order.
bool LevelHasSortKey(int16_t DataType, uint32_t LocaleId) {
  switch (DataType) {
    case kColumnTypeChar:
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeEnum:
    case kColumnTypeSmallInt:
    case kColumnTypeTime:
    case kColumnTypeDate:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
    case kSortKindRelatedRecNo:
    case kColumnTypeTimeStamp:
    case kColumnTypeBigInt:
      return true;
    case kColumnTypeString:
    case kColumnTypeWideString:
      return LocaleId == kBuiltInLocaleId;
    default:
      return false;
  }
}

// The bytes of one level in the order CompareFields gives it.
TKeyLevel AppendLevelSortKey(const uint8_t* Value, int16_t DataType, int32_t DataSize,
                             int32_t FieldSize, bool HasNullByte, int16_t TableLevel,
                             uint32_t LocaleId, TStrCmpOptions Options, std::string& Key) {
  // Below level 6 a null marks itself in the last byte or breaks ties: that order stays with
  // CompareFields.
  if (HasNullByte && TableLevel < 6) return TKeyLevel::Stop;
  // A level stops every entry's key or none: a null's key going on past a level where the keys
  // of its values stop would be taken for their continuation (a shorter key orders first), and
  // put the null after them.
  if (!LevelHasSortKey(DataType, LocaleId)) return TKeyLevel::Stop;
  if (HasNullByte) {
    // A null orders before every value, and equal to another null.
    Key += static_cast<char>(Value[0] == 0 ? 0 : 1);
    if (Value[0] == 0) return TKeyLevel::Exact;
  }
  const int32_t D = HasNullByte ? 1 : 0;
  const uint8_t* A = Value + D;
  switch (DataType) {
    case kColumnTypeChar:
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeEnum:
      Key += static_cast<char>(A[0]);
      return TKeyLevel::Exact;
    case kColumnTypeSmallInt:
      AppendSigned(Key, TdwMemory::ReadInt16(A, 0), 2);
      return TKeyLevel::Exact;
    case kColumnTypeTime:
      if (FieldSize < 4)
        AppendSigned(Key, TdwMemory::ReadInt16(A, 0), 2);
      else
        AppendSigned(Key, TdwMemory::ReadInt32(A, 0), 4);
      return TKeyLevel::Exact;
    case kColumnTypeDate:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
    case kSortKindRelatedRecNo:
      AppendSigned(Key, TdwMemory::ReadInt32(A, 0), 4);
      return TKeyLevel::Exact;
    case kColumnTypeTimeStamp:
      AppendSigned(Key, TdwMemory::ReadInt32(A, 0), 4);
      AppendSigned(Key, TdwMemory::ReadInt32(A, 4), 4);
      return TKeyLevel::Exact;
    case kColumnTypeBigInt:
      AppendSigned(Key, TdwMemory::ReadInt64(A, 0), 8);
      return TKeyLevel::Exact;
    case kColumnTypeString:
    case kColumnTypeWideString: {
      if (DataType == kColumnTypeString) {
        const bool WordLength = HasNullByte ? FieldSize > 257 : FieldSize > 256;
        const int32_t Prefix = WordLength ? 2 : 1;
        int32_t Len = WordLength ? TdwMemory::ReadUInt16(A, 0) : A[0];
        Len = std::clamp(Len, 0, std::max(DataSize - D - Prefix, 0));
        const auto* Text = reinterpret_cast<const char*>(A + Prefix);
        // A zero character makes the text a bound, which compares by its own rule.
        if (std::memchr(Text, 0, static_cast<size_t>(Len)) != nullptr) return TKeyLevel::NoKey;
        return AppendTextSortKey(Text, Len, Options, Key);
      }
      const TWideText Text = WideTextAt(A, std::max((DataSize - D - 2) / 2, 0));
      if (std::find(Text.Data(), Text.Data() + Text.Length(), u'\0') != Text.Data() + Text.Length())
        return TKeyLevel::NoKey;
      return AppendTextSortKey(Text.Data(), Text.Length(), Options, Key);
    }
    default:
      return TKeyLevel::Stop;
  }
}

}  // namespace

namespace {

// The levels of an entry's sort key (CalcIndexSortKeyLevels), inlined into both of its makers.
[[gnu::always_inline]] inline bool AppendSortKeyLevels(TDozRelation& Relation, const uint8_t* X,
                                                       const TDozSortDef& Z, TStrCmpOptions Options,
                                                       std::string& Key) {
  Key.clear();
  if (Z.IsCalculated) return false;
  const int16_t L = Relation.Level();
  const uint8_t* K = X + kIndexInfoKeyOffset;
  int32_t Offset = 0;
  // As CompareLevels reads the levels.
  for (int32_t I = 0; I < Z.LevelCount; ++I) {
    const TDozSortLevel& Item = Z.Items[static_cast<size_t>(I)];
    const size_t Start = Key.size();
    int32_t Size = Item.Size;
    TKeyLevel Made;
    if (Item.FieldNo < 1) {
      Made = AppendLevelSortKey(K + Offset, Item.Kind, Item.Size, Item.Size, false, L,
                                kBuiltInLocaleId, 0, Key);
    } else {
      const TDozColumnDef* Column = Relation.GetColumnDef(Item.FieldNo);
      const bool Flag = Column->HasNullByte();
      Size = CalcKeyLevelSize(K + Offset, Z, I + 1, Flag, L, Column->Size);
      Made = AppendLevelSortKey(
          K + Offset, Item.Kind, Size, Column->Size, Flag, L, Column->LocaleId(),
          static_cast<TStrCmpOptions>(Column->StrCmpOptions() | Options), Key);
    }
    if (Made == TKeyLevel::NoKey) {
      Key.clear();
      return false;
    }
    if (Made == TKeyLevel::Stop) {
      Key.resize(Start);
      return false;
    }
    if (Item.Descending) InvertBytes(Key.data() + Start, Key.size() - Start);
    Offset += Size;
  }
  return true;
}

}  // namespace

void TDozRelation::CalcIndexSortKey(const uint8_t* X, const TDozSortDef& Z, TStrCmpOptions Options,
                                    std::string& Key) {
  if (AppendSortKeyLevels(*this, X, Z, Options, Key)) AppendSortKeyRecordNo(X, Key);
}

bool TDozRelation::CalcIndexSortKeyLevels(const uint8_t* X, const TDozSortDef& Z,
                                          TStrCmpOptions Options, std::string& Key) {
  return AppendSortKeyLevels(*this, X, Z, Options, Key);
}

void TDozRelation::AppendSortKeyRecordNo(const uint8_t* X, std::string& Key) {
  char Bytes[kSortKeyRecordNoBytes];
  SortKeyRecordNo(X, Bytes);
  Key.append(Bytes, kSortKeyRecordNoBytes);
}

void TDozRelation::SortKeyRecordNo(const uint8_t* X, char* Bytes) {
  // AppendSigned's bytes: the sign bit turned, high byte first.
  uint32_t V = static_cast<uint32_t>(TdwMemory::ReadInt32(X, 0)) ^ (uint32_t{1} << 31);
  if constexpr (std::endian::native == std::endian::little) V = __builtin_bswap32(V);
  std::memcpy(Bytes, &V, kSortKeyRecordNoBytes);
}

bool TDozRelation::IndexLess(const TDozLongIndexInfo& X, const TDozLongIndexInfo& Y,
                             TStrCmpOptions Options, bool& Unique, const TDozSortDef& Z) {
  return IndexLessAt(reinterpret_cast<const uint8_t*>(&X), reinterpret_cast<const uint8_t*>(&Y),
                     Options, Unique, Z);
}

namespace {

// IndexLessAt for a definition of column levels, each level through its plan (the levels as
// CompareLevels walks them). Inlined where the trees' compare enters.
[[gnu::always_inline]] inline int ComparePlanned(TDozRelation& Relation, const uint8_t* XKey,
                                                 const uint8_t* YKey, TStrCmpOptions Options,
                                                 const TDozSortDef& Z) {
  const int16_t L = Relation.Level();
  TKeyPlan& Plan = PlanFor(&Relation, Z, L);
  int32_t OffX = 0, OffY = 0;
  const int32_t Planned = std::min<int32_t>(Z.LevelCount, kPlannedLevels);
  for (int32_t I = 0; I < Planned; ++I) {
    const TDozSortLevel& Item = Z.Items[static_cast<size_t>(I)];
    const TDozColumnDef* Column =
        Item.FieldNo < 1 ? nullptr : Relation.GetColumnDef(Item.FieldNo);
    TLevelPlan& P = Plan.Levels[static_cast<size_t>(I)];
    if (!P.Matches(Item, Column)) [[unlikely]]
      MakeLevelPlan(P, Z, I + 1, Column, L, XKey + OffX);
    const int32_t SizeX = PlannedLevelBytes(P, XKey + OffX);
    const int32_t SizeY = PlannedLevelBytes(P, YKey + OffY);
    const int R = ComparePlannedLevel(P, XKey + OffX, YKey + OffY, SizeX, SizeY, L, Options);
    if (R != 0) return P.Descending ? -R : R;
    OffX += SizeX;
    OffY += SizeY;
  }
  if (Planned < Z.LevelCount) [[unlikely]]
    return CompareUnplannedLevels(Relation, XKey, YKey, OffX, OffY, Planned, Z, L, Options);
  return 0;
}

[[gnu::always_inline]] inline bool LessPlanned(TDozRelation& Relation, const uint8_t* X,
                                               const uint8_t* Y, TStrCmpOptions Options,
                                               bool& Unique, const TDozSortDef& Z) {
  int Result = 0;
  if (Z.IsCalculated) [[unlikely]] {
    CompareLevels(Relation, X + kIndexInfoKeyOffset, Y + kIndexInfoKeyOffset, Z, Options,
                  [&](int R, bool Descending) {
                    Result = Descending ? -R : R;
                    return Result == 0;
                  });
  } else {
    Result = ComparePlanned(Relation, X + kIndexInfoKeyOffset, Y + kIndexInfoKeyOffset, Options, Z);
  }
  if (Result != 0) return Result < 0;
  Unique = false;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

}  // namespace

bool TDozRelation::IndexLessAt(const uint8_t* X, const uint8_t* Y, TStrCmpOptions Options,
                               bool& Unique, const TDozSortDef& Z) {
  return LessPlanned(*this, X, Y, Options, Unique, Z);
}

TVglFun TDozRelation::IndexCompareFunction() {
  const TVglDirect Direct = IndexCompareDirect();
  return [Direct](const void* X, const void* Y, const void* Z, TStrCmpOptions Options, bool& Equal) {
    return Direct.Fn(Direct.Context, X, Y, Z, Options, Equal);
  };
}

namespace {

// The trees' direct comparison: IndexLessAt over the definition the tree's parameter holds.
bool DirectIndexLess(void* Context, const void* X, const void* Y, const void* Z,
                     TStrCmpOptions Options, bool& Equal) {
  bool Unique = true;
  const bool Less =
      LessPlanned(*static_cast<TDozRelation*>(Context), static_cast<const uint8_t*>(X),
                  static_cast<const uint8_t*>(Y), Options, Unique, *TDozIndexFile::IndexDefOf(Z));
  Equal = !Unique;
  return Less;
}

// The comparison of one search (TVglDirect::Prepare): the plans of the definition's levels,
// made once, and the size of the search key's part of each. It answers as DirectIndexLess:
// each level is compared by ComparePlannedLevel as ComparePlanned compares it, only the key's
// sizes are not read again. Comparisons without the key go to DirectIndexLess.
struct TSearchCompare {
  TDozRelation* Relation;
  const uint8_t* Key;  // the search key's entry, held unchanged by the searcher
  const TDozSortDef* Def;
  int16_t TableLevel;
  int32_t Planned;  // levels planned here; later ones are planned on each compare
  std::array<TLevelPlan, kPlannedLevels> Plans;
  std::array<int32_t, kPlannedLevels> KeySizes;
  // An 8-bit built-in text level: the key's characters, read once when the key holds a text
  // there that ComparePlannedLevel compares by BuiltInCompareA (not null, no zero at its end),
  // and how that level of an entry is read (fixed by the plan): past Flag bytes of null flag,
  // a length of Prefix bytes, at most MaxLength characters, compared under Options unless
  // OwnOptions.
  struct TKeyText {
    const char* Chars = nullptr;
    int32_t Length = 0;
    bool Ready = false;
    bool OwnOptions = false;
    uint8_t Flag = 0;
    uint8_t Prefix = 1;
    int32_t MaxLength = 0;
    TStrCmpOptions Options = 0;
  };
  std::array<TKeyText, kPlannedLevels> KeyTexts;
  // A first level of UTF-16 built-in text (P.Way WideBuiltIn): the key's characters as stored
  // (Chars at the first one), read once when the key holds a text there that
  // ComparePlannedLevel compares by BuiltInCompareImageW (not null, no zero at its end).
  TKeyText WideKey;
};

// ComparePlannedLevel's NarrowBuiltIn steps between the search key's text T (ready) and an
// entry's part E, the key first when KeyFirst, as far as they take BuiltInCompareA's usual
// course (BuiltInComparePlainA): their order, or kBuiltInUndecided for a null entry, a prefix
// bound (both ordered by the general steps) and a text BuiltInCompareA must read. An entry's
// length is bounded by what its part can hold (T.MaxLength), as PlannedLevelBytes and the
// steps bound it together.
[[gnu::always_inline]] inline int CompareKeyTextPlain(const TSearchCompare::TKeyText& T,
                                                      const uint8_t* E, bool KeyFirst,
                                                      TStrCmpOptions Options) {
  if (T.Flag != 0 && E[0] == 0) return kBuiltInUndecided;
  const uint8_t* B = E + T.Flag;
  const int32_t Len =
      std::min<int32_t>(T.Prefix == 2 ? TdwMemory::ReadUInt16(B, 0) : B[0], T.MaxLength);
  if (Len != 0 && B[T.Prefix + Len - 1] == 0) return kBuiltInUndecided;
  const TStrCmpOptions Opts =
      T.OwnOptions ? TStrCmpOptions{0} : static_cast<TStrCmpOptions>(T.Options | Options);
  const auto* Text = reinterpret_cast<const char*>(B + T.Prefix);
  return KeyFirst ? BuiltInComparePlainA(T.Chars, Text, T.Length, Opts, Len)
                  : BuiltInComparePlainA(Text, T.Chars, Len, Opts, T.Length);
}

// ComparePlannedLevel of an 8-bit built-in text level (P.Way NarrowBuiltIn) between the search
// key's text T (ready) and an entry's part E of SizeE bytes, by the same steps; the key first
// when KeyFirst.
[[gnu::always_inline]] inline int CompareKeyText(const TLevelPlan& P,
                                                 const TSearchCompare::TKeyText& T,
                                                 const uint8_t* K, const uint8_t* E, int32_t SizeK,
                                                 int32_t SizeE, bool KeyFirst, int16_t L,
                                                 TStrCmpOptions Options) {
  const int R = CompareKeyTextPlain(T, E, KeyFirst, Options);
  if (R != kBuiltInUndecided) return R;
  return KeyFirst ? ComparePlannedLevel(P, K, E, SizeK, SizeE, L, Options)
                  : ComparePlannedLevel(P, E, K, SizeE, SizeK, L, Options);
}
static_assert(sizeof(TSearchCompare) <= sizeof(TVglSearchRoom::Bytes) &&
              alignof(TSearchCompare) <= alignof(TVglSearchRoom) &&
              std::is_trivially_destructible_v<TSearchCompare>);

bool SearchIndexLess(void* Context, const void* X, const void* Y, const void* Z,
                     TStrCmpOptions Options, bool& Equal) {
  const TSearchCompare& S = *static_cast<const TSearchCompare*>(Context);
  const bool KeyFirst = X == S.Key;
  if ((!KeyFirst && Y != S.Key) || TDozIndexFile::IndexDefOf(Z) != S.Def) [[unlikely]]
    return DirectIndexLess(S.Relation, X, Y, Z, Options, Equal);
  const uint8_t* K = S.Key + kIndexInfoKeyOffset;
  const uint8_t* E = static_cast<const uint8_t*>(KeyFirst ? Y : X) + kIndexInfoKeyOffset;
  int32_t OffK = 0, OffE = 0;
  int Result = 0;
  for (int32_t I = 0; I < S.Planned; ++I) {
    const TLevelPlan& P = S.Plans[static_cast<size_t>(I)];
    const int32_t SizeK = S.KeySizes[static_cast<size_t>(I)];
    const int32_t SizeE = PlannedLevelBytes(P, E + OffE);
    const TSearchCompare::TKeyText& T = S.KeyTexts[static_cast<size_t>(I)];
    const int R =
        T.Ready ? CompareKeyText(P, T, K + OffK, E + OffE, SizeK, SizeE, KeyFirst, S.TableLevel,
                                 Options)
                : ComparePlannedLevel(P, KeyFirst ? K + OffK : E + OffE,
                                      KeyFirst ? E + OffE : K + OffK, KeyFirst ? SizeK : SizeE,
                                      KeyFirst ? SizeE : SizeK, S.TableLevel, Options);
    if (R != 0) {
      Result = P.Descending ? -R : R;
      break;
    }
    OffK += SizeK;
    OffE += SizeE;
  }
  if (Result == 0 && S.Planned < S.Def->LevelCount) [[unlikely]]
    Result = KeyFirst ? CompareUnplannedLevels(*S.Relation, K, E, OffK, OffE, S.Planned, *S.Def,
                                               S.TableLevel, Options)
                      : CompareUnplannedLevels(*S.Relation, E, K, OffE, OffK, S.Planned, *S.Def,
                                               S.TableLevel, Options);
  Equal = Result == 0;
  if (Result != 0) return Result < 0;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

// SearchIndexLess for a definition of one 8-bit text level under the built-in collation (a
// title index) with the key's text ready (S.KeyTexts[0]), for the entries whose text
// CompareKeyTextPlain orders; every other comparison is passed on to SearchIndexLess, so that
// the usual way calls nothing.
bool SearchNarrowTextLess(void* Context, const void* X, const void* Y, const void* Z,
                          TStrCmpOptions Options, bool& Equal) {
  const TSearchCompare& S = *static_cast<const TSearchCompare*>(Context);
  const bool KeyFirst = X == S.Key;
  if ((!KeyFirst && Y != S.Key) || TDozIndexFile::IndexDefOf(Z) != S.Def) [[unlikely]]
    return SearchIndexLess(Context, X, Y, Z, Options, Equal);
  const uint8_t* E = static_cast<const uint8_t*>(KeyFirst ? Y : X) + kIndexInfoKeyOffset;
  const int R = CompareKeyTextPlain(S.KeyTexts[0], E, KeyFirst, Options);
  if (R == kBuiltInUndecided) [[unlikely]]
    return SearchIndexLess(Context, X, Y, Z, Options, Equal);
  Equal = R == 0;
  if (R != 0) return (S.Plans[0].Descending ? -R : R) < 0;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

// SearchIndexLess for a definition of one number level (Way, a plan of PrepareIndexSearch's),
// as the record-id, year and price indexes have: the same steps as ComparePlannedLevel's for
// that way, without the loop over levels and sizes that one fixed-size level does not need.
template <TLevelWay Way>
bool SearchNumberLess(void* Context, const void* X, const void* Y, const void* Z,
                      TStrCmpOptions Options, bool& Equal) {
  const TSearchCompare& S = *static_cast<const TSearchCompare*>(Context);
  const bool KeyFirst = X == S.Key;
  if ((!KeyFirst && Y != S.Key) || TDozIndexFile::IndexDefOf(Z) != S.Def) [[unlikely]]
    return DirectIndexLess(S.Relation, X, Y, Z, Options, Equal);
  const TLevelPlan& P = S.Plans[0];
  const uint8_t* A = static_cast<const uint8_t*>(X) + kIndexInfoKeyOffset;
  const uint8_t* B = static_cast<const uint8_t*>(Y) + kIndexInfoKeyOffset;
  int R;
  if (P.FlagInFront && (A[0] == 0 || B[0] == 0))
    R = A[0] - B[0];
  else
    R = P.FlagInFront ? ComparePlannedNumbers<Way>(A + 1, B + 1) : ComparePlannedNumbers<Way>(A, B);
  Equal = R == 0;
  if (R != 0) return (P.Descending ? -R : R) < 0;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

// SearchIndexLess for a definition of one UTF-16 text level under the built-in collation (a
// title index) with the key's text ready (S.WideKey): each entry's text is compared with it by
// the steps ComparePlannedLevel takes for that way, the key's length and end not read again.
bool SearchWideTextLess(void* Context, const void* X, const void* Y, const void* Z,
                        TStrCmpOptions Options, bool& Equal) {
  const TSearchCompare& S = *static_cast<const TSearchCompare*>(Context);
  const bool KeyFirst = X == S.Key;
  if ((!KeyFirst && Y != S.Key) || TDozIndexFile::IndexDefOf(Z) != S.Def) [[unlikely]]
    return DirectIndexLess(S.Relation, X, Y, Z, Options, Equal);
  const TLevelPlan& P = S.Plans[0];
  const uint8_t* K = S.Key + kIndexInfoKeyOffset;
  const uint8_t* E = static_cast<const uint8_t*>(KeyFirst ? Y : X) + kIndexInfoKeyOffset;
  const int32_t SizeE = PlannedLevelBytes(P, E);
  const int32_t D = P.FlagInFront ? 1 : 0;
  int R;
  if (D == 1 && E[0] == 0) {
    R = KeyFirst ? K[0] - E[0] : E[0] - K[0];  // a null entry (the key is none)
  } else {
    const uint8_t* B = E + D;
    const int32_t Len =
        std::min<int32_t>(TdwMemory::ReadUInt16(B, 0), std::max((SizeE - D - 2) / 2, 0));
    if (Len == 0 || TdwMemory::ReadUInt16(B, 2 * Len) != 0) {
      const TStrCmpOptions Opts =
          P.OwnOptions ? TStrCmpOptions{0} : static_cast<TStrCmpOptions>(P.Options | Options);
      const auto* T = reinterpret_cast<const uint8_t*>(S.WideKey.Chars);
      R = KeyFirst ? BuiltInCompareImageW(T, B + 2, S.WideKey.Length, Opts, Len)
                   : BuiltInCompareImageW(B + 2, T, Len, Opts, S.WideKey.Length);
    } else {
      R = KeyFirst ? ComparePlannedLevel(P, K, E, S.KeySizes[0], SizeE, S.TableLevel, Options)
                   : ComparePlannedLevel(P, E, K, SizeE, S.KeySizes[0], S.TableLevel, Options);
    }
  }
  Equal = R == 0;
  if (R != 0) return (P.Descending ? -R : R) < 0;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

TVglDirect PrepareIndexSearch(void* Context, const void* Key, const void* Z, TVglSearchRoom& Room) {
  auto& Relation = *static_cast<TDozRelation*>(Context);
  TVglDirect General;
  General.Fn = DirectIndexLess;
  General.Context = Context;
  const TDozSortDef* Def = TDozIndexFile::IndexDefOf(Z);
  if (Def == nullptr || Def->IsCalculated) return General;
  auto* S = new (Room.Bytes) TSearchCompare{};
  S->Relation = &Relation;
  S->Key = static_cast<const uint8_t*>(Key);
  S->Def = Def;
  try {
    S->TableLevel = Relation.Level();
    S->Planned = std::min<int32_t>(Def->LevelCount, kPlannedLevels);
    const uint8_t* K = S->Key + kIndexInfoKeyOffset;
    // The thread's kept plans of the definition (ComparePlanned's), made anew where they no
    // longer hold.
    TKeyPlan& Kept = PlanFor(&Relation, *Def, S->TableLevel);
    int32_t Off = 0;
    for (int32_t I = 0; I < S->Planned; ++I) {
      const TDozSortLevel& Item = Def->Items[static_cast<size_t>(I)];
      const TDozColumnDef* Column =
          Item.FieldNo < 1 ? nullptr : Relation.GetColumnDef(Item.FieldNo);
      TLevelPlan& KeptLevel = Kept.Levels[static_cast<size_t>(I)];
      if (!KeptLevel.Matches(Item, Column))
        MakeLevelPlan(KeptLevel, *Def, I + 1, Column, S->TableLevel, K + Off);
      TLevelPlan& P = S->Plans[static_cast<size_t>(I)];
      P = KeptLevel;
      // A level that plans anew on every compare (a damaged one) keeps the general way.
      if (!P.Made) return General;
      const int32_t Size = PlannedLevelBytes(P, K + Off);
      S->KeySizes[static_cast<size_t>(I)] = Size;
      if (P.Way == TLevelWay::NarrowBuiltIn) {
        // The key's side of ComparePlannedLevel's NarrowBuiltIn steps.
        const uint8_t* A = K + Off;
        const int32_t D = P.FlagInFront ? 1 : 0;
        if (D == 0 || A[0] != 0) {
          A += D;
          const int32_t Prefix = P.WordLength ? 2 : 1;
          const int32_t Len = std::clamp<int32_t>(P.WordLength ? TdwMemory::ReadUInt16(A, 0) : A[0],
                                                  0, std::max(Size - D - Prefix, 0));
          if (Len == 0 || A[Prefix + Len - 1] != 0) {
            TSearchCompare::TKeyText& T = S->KeyTexts[static_cast<size_t>(I)];
            T.Chars = reinterpret_cast<const char*>(A + Prefix);
            T.Length = Len;
            T.Ready = true;
            T.OwnOptions = P.OwnOptions;
            T.Options = P.Options;
            T.Flag = static_cast<uint8_t>(D);
            T.Prefix = static_cast<uint8_t>(Prefix);
            // An entry's part holds at most the level's size (a null-flagged way is always
            // flagged in front, and a level too small for its flag and prefix is never made).
            T.MaxLength = std::max<int32_t>(P.Size - D - Prefix, 0);
          }
        }
      }
      if (I == 0 && P.Way == TLevelWay::WideBuiltIn) {
        // The key's side of ComparePlannedLevel's WideBuiltIn steps.
        const uint8_t* A = K;
        const int32_t D = P.FlagInFront ? 1 : 0;
        if (D == 0 || A[0] != 0) {
          A += D;
          const int32_t Len =
              std::min<int32_t>(TdwMemory::ReadUInt16(A, 0), std::max((Size - D - 2) / 2, 0));
          if (Len == 0 || TdwMemory::ReadUInt16(A, 2 * Len) != 0)
            S->WideKey = {reinterpret_cast<const char*>(A + 2), Len, true};
        }
      }
      Off += Size;
    }
  } catch (...) {
    return General;  // the search's first comparison meets the same failure
  }
  TVglDirect Search;
  Search.Fn = SearchIndexLess;
  Search.Context = S;
  if (Def->LevelCount == 1 && S->Planned == 1) {
    switch (S->Plans[0].Way) {
      case TLevelWay::WideBuiltIn:
        if (S->WideKey.Ready) Search.Fn = SearchWideTextLess;
        break;
      case TLevelWay::NarrowBuiltIn:
        if (S->KeyTexts[0].Ready) Search.Fn = SearchNarrowTextLess;
        break;
      case TLevelWay::Int8:
        Search.Fn = SearchNumberLess<TLevelWay::Int8>;
        break;
      case TLevelWay::Int16:
        Search.Fn = SearchNumberLess<TLevelWay::Int16>;
        break;
      case TLevelWay::Int32:
        Search.Fn = SearchNumberLess<TLevelWay::Int32>;
        break;
      case TLevelWay::Int64:
        Search.Fn = SearchNumberLess<TLevelWay::Int64>;
        break;
      case TLevelWay::Double:
        Search.Fn = SearchNumberLess<TLevelWay::Double>;
        break;
      default:
        break;
    }
  }
  return Search;
}

}  // namespace

// In the unit of IndexLessAt, so that the trees' compare reaches it without a further call.
TVglDirect TDozRelation::IndexCompareDirect() {
  TVglDirect Direct;
  Direct.Fn = DirectIndexLess;
  Direct.Context = this;
  Direct.Prepare = PrepareIndexSearch;
  return Direct;
}

int32_t TDozRelation::FindSortKeyDiff(const TDozLongIndexInfo& Value1,
                                      const TDozLongIndexInfo& Value2, const TDozSortDef& SortDef) {
  int32_t Equal = 0;
  CompareLevels(*this, Value1.Key, Value2.Key, SortDef, 0, [&](int R, bool) {
    if (R != 0) return false;
    ++Equal;
    return true;
  });
  return SortDef.IsCalculated ? (Equal > 0 ? SortDef.LevelCount : 0) : Equal;
}

bool TDozRelation::IsSameIndexKey(const TDozLongIndexInfo& Value1, const TDozLongIndexInfo& Value2,
                                  const TDozSortDef& IndexDef) {
  // Every level equal, as the entry order finds it (its comparison of a level agrees with
  // CompareFields on whether the level is equal): FindSortKeyDiff reaching the level count.
  bool Unique = true;
  LessPlanned(*this, reinterpret_cast<const uint8_t*>(&Value1), reinterpret_cast<const uint8_t*>(&Value2), 0,
              Unique, IndexDef);
  return !Unique;
}

bool TDozRelation::IsSameIndexInfo(const TDozLongIndexInfo& Value1, const TDozLongIndexInfo& Value2,
                                   const TDozSortDef& IndexDef) {
  return IsSameIndexKey(Value1, Value2, IndexDef) && Value2.DateiVerweis != 0;
}

int16_t TDozRelation::DataFileOnCompareKeys(const uint8_t* Key1, int32_t Offset1,
                                            const uint8_t* Key2, int32_t Offset2) {
  return static_cast<int16_t>(
      CompareValues(TdwMemory::ReadInt32(Key1, Offset1), TdwMemory::ReadInt32(Key2, Offset2)));
}

int16_t TDozRelation::CompareFTKeys(const uint8_t* Key1, int32_t Offset1, const uint8_t* Key2,
                                    int32_t Offset2) {
  const int32_t Len1 = TdwMemory::ReadUInt16(Key1, Offset1);
  const int32_t Len2 = TdwMemory::ReadUInt16(Key2, Offset2);
  for (int32_t I = 0; I < std::min(Len1, Len2); ++I) {
    const char16_t C1 =
        UpCaseAsciiW(static_cast<char16_t>(TdwMemory::ReadUInt16(Key1, Offset1 + 2 + 2 * I)));
    const char16_t C2 =
        UpCaseAsciiW(static_cast<char16_t>(TdwMemory::ReadUInt16(Key2, Offset2 + 2 + 2 * I)));
    if (C1 != C2) return C1 < C2 ? -1 : 1;
  }
  if (Len1 != Len2) return Len1 < Len2 ? -1 : 1;
  return static_cast<int16_t>(CompareValues(TdwMemory::ReadInt32(Key1, Offset1 + 2 + 2 * Len1),
                                            TdwMemory::ReadInt32(Key2, Offset2 + 2 + 2 * Len2)));
}

bool TDozRelation::IsSortInfoNull(const uint8_t* RecordPtr, const TDozSortDef& SortDef) {
  for (int32_t I = 0; I < SortDef.LevelCount; ++I) {
    const int16_t FieldNo = SortDef.Items[static_cast<size_t>(I)].FieldNo;
    if (FieldNo < 1 || FieldNo > GetColumnCount()) return false;
    const TDozColumnDef* Column = GetColumnDef(FieldNo);
    if (!IsFieldNull(RecordPtr, Column->ColumnType(), Column->Position, Column->Size,
                     Column->HasNullByte(), Level()))
      return false;
  }
  return true;
}

}  // namespace doz
