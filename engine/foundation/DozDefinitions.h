// DozDefinitions: the schema objects of a relation. Column definitions and the column list fix
// the layout of a record buffer (each field's position and size, no gaps, each null-flag byte
// inside its own field). Index definitions (`TDozSortDef`, which also serves as a requested sort
// order) with their two stored forms: the index text and the 50-byte vector of old index
// files and table headers. Also the index entry, the helpers that size and copy entries, check
// constraints, candidate and foreign keys, named types and the list of named definitions.
//
// Value types are the registry's shared objects (never owned here); calculations and conditions
// are owned by the definition that holds them and cloned when it is copied. Touches nothing but
// the definitions and the streams and buffers it is given.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwContainers.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/StringList.h"

namespace doz {

// ---- Option bits of a column definition (stored in table headers; part of file formats)
constexpr uint32_t kColumnCalcOnWrite = 1;         // bit 0: the calculation runs on writes
constexpr uint32_t kColumnValueRange = 2;          // bit 1: the default text is a value range
constexpr uint32_t kColumnCalcOnAppendOnly = 4;    // bit 2: with bit 0, on appends only
constexpr uint32_t kColumnHasNullByte = 8;         // bit 3: the field has its own null-flag byte
constexpr uint32_t kColumnNullable = 32;           // bit 5
constexpr uint32_t kColumnUniqueIdInfo = 64;       // bit 6: record id / unindexed link
constexpr uint32_t kColumnLevel4Descriptor = 128;  // bit 7: set in level-4 column descriptors
// Every bit above; a stored definition with any other bit is refused.
constexpr uint32_t kColumnKnownOptions =
    kColumnCalcOnWrite | kColumnValueRange | kColumnCalcOnAppendOnly | kColumnHasNullByte |
    kColumnNullable | kColumnUniqueIdInfo | kColumnLevel4Descriptor;

// When a column's calculation is applied.
enum TDozCalculationPurpose : uint8_t { clpInitialization, clpAppending, clpUpdating };
// A set of TDozCalculationPurpose, bit n for the purpose of ordinal n.
using TDozCalculationPurposes = std::bitset<3>;

// ---- Column definitions

// One column of a relation: name, shared value type, option bits, the bytes of its field
// (null-flag byte included) and the field's position in the record buffer.
class TDozColumnDef {
 public:
  // Size from the type: 4 for codes 7, 11 and 19 (a reference into the memo or blob file), else
  // the type's DataSize.
  TDozColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions);
  // A copy; the calculation is cloned, never shared.
  TDozColumnDef(const TDozColumnDef& Source);
  TDozColumnDef& operator=(const TDozColumnDef&) = delete;
  virtual ~TDozColumnDef();

  // ---- Factories
  // The definition class for the type's code, with bit 3 derived from the type (cleared for
  // codes 7, 11, 19); the null type becomes a nullable Byte. None for codes without a class
  // (14, 15, 22 and above) and for a missing type.
  static std::unique_ptr<TDozColumnDef> CreateColumnDef(const String& Name,
                                                        const TDozDataType* DataType,
                                                        uint16_t Options);
  // A text column with the given collation name.
  static std::unique_ptr<TDozColumnDef> CreateStringColumnDef(const String& Name,
                                                              const TDozDataType* DataType,
                                                              uint16_t Options,
                                                              const String& CollationName);
  static bool MayBeNullable(int8_t ColumnType, int16_t TableLevel);

  // ---- Virtual operations
  virtual std::unique_ptr<TDozColumnDef> Clone() const;
  // Takes the type of that level; dates and time stamps lose bit 3 from level 6 on (their empty
  // value stands for null there). Size and Position stay.
  virtual void SetTableLevel(int16_t Level);
  // The object stream form: a 4-byte placeholder (read by whoever chooses the class, not by
  // LoadFromStream), Name, Options (4 bytes), Size (2 bytes), then the subclass's own fields.
  // Loading raises 134 and keeps the definition as it was when Options has an unknown bit or
  // Size cannot be the field of DataType (what the type writes, bit 3's flag byte, at most one
  // spare flag byte). REQUIRES for loading: DataType is the column's type.
  virtual void SaveToStream(TStream& S) const;
  virtual void LoadFromStream(TStream& S);

  // Replaces the type by its nullable or non-nullable twin, recomputes Size and bits 3 and 5.
  void SetNullable(bool Value, int16_t TableLevel);

  // ---- Accessors
  bool HasNullByte() const { return (Options & kColumnHasNullByte) != 0; }
  bool Nullable() const { return (Options & kColumnNullable) != 0; }
  int8_t ColumnType() const { return static_cast<int8_t>(DataType->ColumnType()); }
  TDozCalculation* Calculation() const { return FCalculation.get(); }
  // Frees the previous calculation and takes the new one.
  void SetCalculation(std::unique_ptr<TDozCalculation> ACalculation);
  // Empty without a calculation.
  String CalculationSource() const;
  TDozCalculationPurposes CalculationPurposes() const;
  // Of a string type; empty, 0 and no options for any other type.
  String Collation() const;
  uint32_t LocaleId() const;
  TStrCmpOptions StrCmpOptions() const;

  String Name;
  const TDozDataType* DataType;  // a registry object, never owned
  int16_t Size = 0;              // field bytes, null-flag byte included
  uint32_t Options;              // kColumn... bits
  int32_t Position = 0;          // field offset in the record buffer (set by TDozColumnDefs)
  TDozRltnIdx BaseRltnIdx = 0;   // a derived relation's source relation, else 0
  int16_t BaseFieldNo = 0;       // 1-based column in that relation, else 0

 private:
  std::unique_ptr<TDozCalculation> FCalculation;
};

// Character, string, memo and wide columns (codes 0, 1, 7, 18, 19).
class TDozTextColumnDef : public TDozColumnDef {
 public:
  // Raises 189 for a length beyond 32764 (code 1) or 16382 (code 18). Size: code 0: 1; code 1:
  // MaxLen + 1, one more from 256 on (2-byte prefix); 7 and 19: 4; 18: 2 x MaxLen + 2; plus 1
  // with bit 3.
  TDozTextColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions);
  // As above; CollationName replaces the type's.
  TDozTextColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions,
                    const String& ACollationName);
  TDozTextColumnDef(const TDozTextColumnDef&) = default;

  std::unique_ptr<TDozColumnDef> Clone() const override;
  const String& CollationName() const { return FCollationName; }
  // Maximum characters of the string type (1 for the character type).
  int32_t MaxLen() const;

 private:
  String FCollationName;
};

// Float columns (code 3).
class TDozNumberColumnDef : public TDozColumnDef {
 public:
  using TDozColumnDef::TDozColumnDef;
  TDozNumberColumnDef(const TDozNumberColumnDef&) = default;

  std::unique_ptr<TDozColumnDef> Clone() const override;
  // Appends Precision and Scale (4 bytes each); reading consumes them.
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  int16_t Precision() const;
  int16_t Scale() const;
  // The float type of that scale, with this column's nullability, at the type's level.
  void SetScale(int16_t AScale);
};

// Time columns (code 13).
class TDozTimeColumnDef : public TDozColumnDef {
 public:
  // Size: the type's data bytes (2 up to precision 2, else 4: what the type writes at every
  // precision), plus 1 with bit 3.
  TDozTimeColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions);
  TDozTimeColumnDef(const TDozTimeColumnDef&) = default;

  std::unique_ptr<TDozColumnDef> Clone() const override;
  // Appends the precision (2 bytes); reading consumes it.
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  int16_t Precision() const;
};

// Link and relation columns (codes 10, 12). The relation layer fills the resolved fields.
class TDozAdlColumnDef : public TDozColumnDef {
 public:
  TDozAdlColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions,
                   const String& ALinkedTable);
  TDozAdlColumnDef(const TDozAdlColumnDef&) = default;

  std::unique_ptr<TDozColumnDef> Clone() const override;
  // Appends LinkedTable; reading restores it.
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  int32_t StartValue() const { return 1; }

  String LinkedTable;
  TDozRltnIdx LinkedRltnIdx = 0;
  TDozRltnIdx RelatedRltnIdx = 0;
  TDozIndexNo LinkIndexNo = -1;
  int16_t LinkColumnNo = 0;
};

// Record-id columns (code 9).
class TDozRecordIdColumnDef : public TDozColumnDef {
 public:
  TDozRecordIdColumnDef(const String& AName, const TDozDataType* ADataType, uint32_t AOptions,
                        const String& AIndexSpec);
  TDozRecordIdColumnDef(const TDozRecordIdColumnDef&) = default;

  std::unique_ptr<TDozColumnDef> Clone() const override;
  // Appends IndexSpec; reading restores it.
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  const String& IndexSpec() const { return FIndexSpec; }
  void SetIndexSpec(const String& AIndexSpec) { FIndexSpec = AIndexSpec; }
  bool UniqueIdInfo() const { return (Options & kColumnUniqueIdInfo) != 0; }
  void SetUniqueIdInfo(bool Value);

  int32_t StartValue = 1;

 private:
  String FIndexSpec;  // index text of the record-id index
};

// Enumeration columns (code 8); the names live in the enumeration type.
class TDozEnumColumnDef : public TDozColumnDef {
 public:
  using TDozColumnDef::TDozColumnDef;
  // Type: the enumeration of EnumNames (split at ",", no quote), nullable by bit 5.
  TDozEnumColumnDef(const String& AName, const String& EnumNames, uint32_t AOptions, int16_t Level);
  TDozEnumColumnDef(const TDozEnumColumnDef&) = default;

  std::unique_ptr<TDozColumnDef> Clone() const override;
  // Appends the item count (2 bytes) and each name; reading consumes them.
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  // The item names in item order joined by Separator.
  String CalcEnumValueList(char16_t Separator) const;
  // One character with a code 1 to 15 stands for that value; any other text is a name.
  int16_t GetEnumValue(const String& EnumText) const;
};

// The ordered, owning list of a relation's columns. Keeps the record layout: the first field at
// 0, every further one right after its predecessor.
class TDozColumnDefs {
 public:
  TDozColumnDefs() = default;
  TDozColumnDefs(const TDozColumnDefs&) = delete;
  TDozColumnDefs& operator=(const TDozColumnDefs&) = delete;

  int32_t Count() const { return FColumns.Count(); }
  // The last column's Position plus its Size; 0 for an empty list.
  int32_t RecordSize() const;
  // Raises the list index error outside 0..Count-1.
  TDozColumnDef* GetColumnDef(int32_t Index) const { return FColumns.GetItem(Index); }
  TDozColumnDef* Items(int32_t Index) const { return GetColumnDef(Index); }

  // Appends and places the new column; answers its index.
  int32_t Add(std::unique_ptr<TDozColumnDef> ColumnDef);
  // Raises 144 (with the name) for a type that has no column definition.
  int32_t Add(const String& Name, const TDozDataType* DataType, uint32_t Options);
  // Frees the definition at Index, puts ColumnDef there and places it and those after it.
  void Replace(int32_t Index, std::unique_ptr<TDozColumnDef> ColumnDef);
  // Frees the definition at Index; positions follow with the next Add, Replace or
  // ColumnDefChanged.
  void Delete(int32_t Index);
  void Clear() { FColumns.Clear(); }
  // Places every column again (after a Size changed).
  void ColumnDefChanged() { CalcPositions(0); }
  // Index of the first column of that name (case and accents ignored), -1 when none.
  int32_t Find(const String& Name) const;
  // The first column of that code, or nullptr.
  TDozColumnDef* FindFirst(int8_t ColumnType) const;

 private:
  void CalcPositions(int32_t From);

  TdwObjectList<TDozColumnDef> FColumns{true};
};

// ---- Index entries

// Offset of the key in an index entry; the record reference comes first.
constexpr int32_t kIndexInfoKeyOffset = 4;
// Room for the key of the largest index entry.
constexpr int32_t kMaxIndexKeySize = 32768;

// One index entry: the record reference (0 = no record), then the key. Entries are ordered by
// key, then by record reference. Buffers usually hold only an index's entry size, so the helpers
// below take addresses and sizes.
struct TDozLongIndexInfo {
  int32_t DateiVerweis = 0;
  uint8_t Key[kMaxIndexKeySize] = {};
};

// Zero-fills the Size - 4 key bytes after the record reference.
void ClearIndexInfoKey(void* IndexInfo, int32_t Size);
// Copies Size bytes of an entry.
void CopyIndexInfo(void* Dest, const void* Source, int32_t Size);

// ---- Named definitions

// The owning list of named definitions (checks, keys, foreign keys, types).
class TDozNamedDefs : public TdwObjectList<TDozNamedDef> {
 public:
  TDozNamedDefs() : TdwObjectList<TDozNamedDef>(true) {}
  virtual ~TDozNamedDefs() = default;

  using TdwObjectList<TDozNamedDef>::Add;
  int32_t Add(std::unique_ptr<TDozNamedDef> Item) { return Add(Item.release()); }
  virtual TDozNamedDef* GetNamedDef(int32_t Index) const { return GetItem(Index); }
  TDozNamedDef* Items(int32_t Index) const { return GetNamedDef(Index); }
  // Index of the first definition of that name (case and accents ignored), -1 when none.
  int32_t FindByName(const String& Name) const;
  // Frees that definition when it is in the list.
  void DeleteByName(const String& Name);
};

// ---- Index definitions

// Most key levels of one index.
constexpr int32_t kMaxSortLevels = 256;
// Key kind of a level holding the record number of a related record (fast relation index).
constexpr int8_t kSortKindRelatedRecNo = 25;
// Bytes of the index-definition vector of old index files and table headers (stored format).
constexpr int32_t kSortVectorSize = 50;
// Levels the vector holds, and the source characters of a calculated one (stored format).
constexpr int32_t kSortVectorLevels = 10;
constexpr int32_t kSortVectorSourceLength = 44;
using TDozSortVector = std::array<uint8_t, kSortVectorSize>;

// One key level.
struct TDozSortLevel {
  int8_t Kind = 0;      // column-type code of the key part, or kSortKindRelatedRecNo
  int16_t FieldNo = 0;  // 1-based column, 0 for a calculated key
  int16_t Size = 0;     // bytes of the key part, null-flag byte included
  bool Descending = false;
};

// Compiles the source of a calculated index for a table level (the engine passes its services'
// CreateCalculation).
using TDozCreateIndexCalculationProc =
    std::function<std::unique_ptr<TDozCalculation>(const String& Source, int16_t TableLevel)>;

// An index definition, or a requested sort order.
class TDozSortDef : public TDozNamedDef {
 public:
  // No levels, no calculation, entry size 4.
  explicit TDozSortDef(const String& AName);
  // From an index text; the relation fills the levels when it resolves the text.
  TDozSortDef(const String& AName, const String& ASource, bool AUnique, bool ACalculated);
  // Calculated, with no levels yet; takes the calculation.
  TDozSortDef(const String& AName, std::unique_ptr<TDozCalculation> ACalculation, bool AUnique);
  // Name, flags, levels, entry size and (when calculated) a clone of the calculation; not the
  // index text, which a resolved definition no longer needs.
  TDozSortDef(const TDozSortDef& Source);
  TDozSortDef& operator=(const TDozSortDef&) = delete;

  std::unique_ptr<TDozNamedDef> Clone() const override;
  // Not calculated, no levels, the calculation freed.
  void Clear();

  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }
  TDozCalculation* Calculation() const { return FCalculation.get(); }
  void SetCalculation(std::unique_ptr<TDozCalculation> ACalculation);
  // The calculation's source when there is one, else the index text.
  String Source() const;

  // The index text. Calculated: "(" source ")", with "@" before a procedural-language
  // source from table level 5 on (the level of the first column's type). Column-based: levels
  // joined by ", ", "-" where a level's direction differs from Reverse, the column as its number
  // (FieldNumbers; "$" before it unless Readable), its bare name (Readable), "${" name "}", or
  // "?" for a number outside the list; then ":" and a length with WithSize 2, or with WithSize 1
  // when the level's size differs from the column's.
  String CalcSpecification(const TDozColumnDefs& ColumnDefs, bool Readable, bool FieldNumbers,
                           int16_t WithSize, bool Reverse) const;
  // Called on an existing index's definition: whether it serves the order IndexDef, read
  // backwards (Reverse) when AllowReverse permits. It may have more levels than IndexDef.
  bool Covers(const TDozSortDef& IndexDef, bool AllowReverse, bool& Reverse) const;
  // SameSortDef; Reverse is always false.
  bool Equals(const TDozSortDef& IndexDef, bool AllowReverse, bool& Reverse) const;

  // ---- The 50-byte vector of index files of version 3 and below and table headers below level 5
  // Raises an engine error when the vector cannot hold this definition as it is: more than ten
  // levels (61), a unique index of ten levels or a unique calculated index (187: the vector has
  // no room for their uniqueness), a calculated source longer than 44 characters (60), or one
  // with a zero character or a character code page 1250 cannot hold (187).
  void CheckFitsVector() const;
  // Writes the vector, after CheckFitsVector.
  void GetVectorData(TDozSortVector& VectorData) const;
  // Reads a vector; a calculated one compiles its source with CreateIndexCalculation (a compile
  // error passes to the caller, leaving the definition without a calculation). A level of a
  // negative size, or a string level too small for its length prefix (1 byte, 2 for UTF-16),
  // raises 95 with the definition's name.
  void SetVectorData(const TDozSortVector& VectorData,
                     const TDozCreateIndexCalculationProc& CreateIndexCalculation, int16_t Level);

  bool IsUnique = false;
  bool IsVarSize = false;  // string parts take their actual length
  bool IsCalculated = false;
  int16_t LevelCount = 0;  // 1 for a calculated index
  std::array<TDozSortLevel, kMaxSortLevels> Items{};

 private:
  String FSource;
  std::unique_ptr<TDozCalculation> FCalculation;
  int32_t FSize = 4;  // bytes of one entry: record reference and key
};

// Whether a column-based definition has a level on that column (false when calculated).
bool SortDefHasColumn(const TDozSortDef& SortDef, int16_t ColumnNo);
// Same flags and level count, and the same source (calculated) or the same levels.
bool SameSortDef(const TDozSortDef& A, const TDozSortDef& B);
// Calculated: the first level's size from table level 6 on, 256 below; else the sum of the
// level sizes.
int32_t CalcSortKeySize(const TDozSortDef& SortDef, int16_t TableLevel);
// CalcSortKeySize + 4.
int32_t CalcIndexInfoSize(const TDozSortDef& SortDef, int16_t TableLevel);
// Bytes the key part of level LevelNo (1-based) takes at Key: the level's size, or for a string
// part of a variable-size key its flag byte, prefix and actual characters (a null part from
// level 6 on: 1 byte). Never more than the level's size, whatever the key bytes say; a string
// level too small for its flag byte and length prefix raises 95 (the index is damaged).
int32_t CalcKeyLevelSize(const uint8_t* Key, const TDozSortDef& SortDef, int32_t LevelNo,
                         bool HasNullByte, int16_t TableLevel, int32_t Size);

// ---- Constraints and keys

// A check constraint; owns its condition.
class TDozCheckDef : public TDozNamedDef {
 public:
  TDozCheckDef(const String& AName, std::unique_ptr<TDozCondition> ACondition);
  std::unique_ptr<TDozNamedDef> Clone() const override;
  TDozCondition* Condition() const { return FCondition.get(); }

 private:
  std::unique_ptr<TDozCondition> FCondition;
};

// The public key description (stored layout of the engine's interface; 596 bytes).
struct TDozKeySpec {
  bool IsPrimaryKey;     // offset 0
  char16_t Name[41];     // offset 2: at most 40 characters, zero-terminated
  char16_t Fields[256];  // offset 84: comma text of the columns, at most 255 characters
};
static_assert(sizeof(TDozKeySpec) == 596 && offsetof(TDozKeySpec, Name) == 2 &&
                  offsetof(TDozKeySpec, Fields) == 84,
              "TDozKeySpec is a stored layout");

// A primary or unique key over named columns; IndexDef is the index that enforces it.
class TDozCandidateKeyDef : public TDozNamedDef {
 public:
  // Columns: split at "," (blanks around an item dropped, no quoting); an item loses a leading
  // "$" and then, when it starts with "{", its first and last character.
  TDozCandidateKeyDef(const String& AName, const String& Columns, bool AIsPrimary);

  std::unique_ptr<TDozNamedDef> Clone() const override;
  bool IsPrimaryKey() const { return FIsPrimary; }
  void AddColumnName(const String& ColumnName) { FColumnNames.Add(ColumnName); }
  int32_t ColumnCount() const { return FColumnNames.Count(); }
  const String& GetColumnName(int32_t Index) const;
  // The names joined by ",", each without a leading "$".
  String ColumnNamesStr() const;
  // Each name as "${" name "}", joined by ",".
  String ColumnNamesDoz() const;
  // IsPrimaryKey, the name cut to 40 characters, the comma text cut to 255.
  void GetKeySpec(TDozKeySpec& KeySpec) const;

  TDozSortDef* IndexDef() const { return FIndexDef.get(); }
  void SetIndexDef(std::unique_ptr<TDozSortDef> AIndexDef) { FIndexDef = std::move(AIndexDef); }

 private:
  bool FIsPrimary;
  TStringList FColumnNames;
  std::unique_ptr<TDozSortDef> FIndexDef;
};

enum TDozReferentialAction : uint8_t { traNone, traSetNull, traSetDefault, traCascade };

// A foreign key of the engine: child columns referring to a parent table's columns.
class TDozForeignKeyDef : public TDozNamedDef {
 public:
  // Both column lists as comma texts.
  TDozForeignKeyDef(const String& AName, const String& AColumnNames, const String& AParentTableName,
                    const String& AParentColumnNames, TDozReferentialAction AUpdateAction,
                    TDozReferentialAction ADeleteAction);
  // As the constructor, with a leading "$" added to every column name of both lists (the form
  // in which table headers hand them over).
  static std::unique_ptr<TDozForeignKeyDef> CreateStr(const String& AName,
                                                      const String& AColumnNames,
                                                      const String& AParentTableName,
                                                      const String& AParentColumnNames,
                                                      TDozReferentialAction AUpdateAction,
                                                      TDozReferentialAction ADeleteAction);

  // The same name, column lists, parent table and actions (not the bound indexes).
  std::unique_ptr<TDozNamedDef> Clone() const override;

  void AddColumnName(const String& ColumnName) { FColumnNames.Add(ColumnName); }
  void AddParentColumnName(const String& ColumnName) { FParentColumnNames.Add(ColumnName); }
  int32_t ColumnCount() const { return FColumnNames.Count(); }
  int32_t ParentColumnCount() const { return FParentColumnNames.Count(); }
  const String& GetColumnName(int32_t Index) const;
  const String& GetParentColumnName(int32_t Index) const;
  // Comma texts of the lists.
  String ColumnNamesDoz() const { return FColumnNames.CommaText(); }
  String ParentColumnNamesDoz() const { return FParentColumnNames.CommaText(); }
  void SetColumnNamesDoz(const String& CommaText) { FColumnNames.SetCommaText(CommaText); }
  void SetParentColumnNamesDoz(const String& CommaText) {
    FParentColumnNames.SetCommaText(CommaText);
  }
  // The names joined by ",", each without its leading "$".
  String ColumnNamesStr() const;
  String ParentColumnNamesStr() const;
  const String& ParentTableName() const { return FParentTableName; }
  void SetParentTableName(const String& Value) { FParentTableName = Value; }
  TDozReferentialAction UpdateAction() const { return FUpdateAction; }
  TDozReferentialAction DeleteAction() const { return FDeleteAction; }
  void SetUpdateAction(TDozReferentialAction Value) { FUpdateAction = Value; }
  void SetDeleteAction(TDozReferentialAction Value) { FDeleteAction = Value; }

  // Bound by the relation layer to the indexes that serve the key.
  TDozIndexNo ChildIndexNo = -1;
  TDozRltnIdx ParentRltnIdx = 0;
  TDozIndexNo ParentIndexNo = -1;

 private:
  TStringList FColumnNames;
  String FParentTableName;
  TStringList FParentColumnNames;
  TDozReferentialAction FUpdateAction;
  TDozReferentialAction FDeleteAction;
};

// A named type and its super type's code (kept by table headers from level 6 on).
class TDozTypeDef : public TDozNamedDef {
 public:
  TDozTypeDef(const String& AName, int16_t ATypeCode, int16_t ASuperTypeCode)
      : TDozNamedDef(AName), TypeCode(ATypeCode), SuperTypeCode(ASuperTypeCode) {}
  std::unique_ptr<TDozNamedDef> Clone() const override;

  int16_t TypeCode;
  int16_t SuperTypeCode;
};

}  // namespace doz
