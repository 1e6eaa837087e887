// HandleTables: what the benchmarks that work through the flat handle interface share — making a
// level-6 table of given columns and indexes on the disk, and a record buffer of a table handle
// whose fields are placed by the interface's field descriptions. Header only; used by the
// programs of bench/ alone.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozInterface.h"
#include "engine/storage/DozBaseTable.h"
#include "platform/runtime/RtlString.h"

namespace bench {

struct TColumn {
  const char16_t* Name;
  int16_t Type;
  int16_t Size;     // characters of a string column, else 0 (1 for a record id)
  int16_t Options;  // e.g. doz::kColumnNullable
};
struct TIndex {
  const char16_t* Name;
  const char16_t* Spec;
};

// Makes the table Path (a level-6 data file) with Columns, then its Indexes (none unique).
// 0, or the engine's negative error.
inline int16_t MakeTable(const rtl::String& Path, const std::vector<TColumn>& Columns,
                         const std::vector<TIndex>& Indexes) {
  using namespace doz;
  TdwOSFileSystem Fs;
  TDozServices Services(99);
  Services.SetOSFileSystem(&Fs);
  Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
  Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
  Services.SetStationId(4711);
  int16_t R = 0;
  {
    TDozBaseTable T(Services);
    T.SetLevel(6);
    T.SetFileName(Path);
    for (const TColumn& C : Columns)
      if (R >= 0) R = T.AddColumn(C.Name, C.Type, C.Size, C.Options, u"", u"");
    if (R < 0) return R;
    T.OpenForTranslate();
    R = T.NewFile(Fs, nullptr, nullptr, nullptr);
    if (R >= 0) R = T.Close();
    if (R < 0) return R;
  }
  TDozBaseTable T(Services);
  T.SetRights(15);
  T.SetFileName(Path);
  R = T.Open(false);
  if (R >= 0) R = T.Setup(false);
  for (const TIndex& I : Indexes)
    if (R >= 0) R = T.CreateIndex(I.Name, I.Spec, false, 1000, {});
  const int16_t Closed = T.Close();
  return R < 0 ? R : Closed;
}

// A record buffer of a table handle with its fields placed by the interface's descriptions.
class Record {
 public:
  explicit Record(int16_t Tbl) : FBytes(static_cast<size_t>(doz::DozTableGetRecordSize(Tbl))) {
    FSpecs.resize(static_cast<size_t>(doz::DozTableGetNumFields(Tbl)) + 1);
    for (int16_t F = 1; F < static_cast<int16_t>(FSpecs.size()); ++F)
      doz::DozTableGetFieldSpec(Tbl, F, FSpecs[static_cast<size_t>(F)]);
  }
  uint8_t* Data() { return FBytes.data(); }
  void SetWide(int16_t F, const rtl::String& V) {
    doz::WriteWideStringField(FBytes.data(), Pos(F), Size(F), Null(F), 6, V, false);
  }
  void SetInt16(int16_t F, int16_t V) {
    doz::WriteInt16Field(FBytes.data(), Pos(F), Size(F), Null(F), 6, V, false);
  }
  void SetInt32(int16_t F, int32_t V) {
    doz::WriteInt32Field(FBytes.data(), Pos(F), Size(F), Null(F), 6, V, false);
  }
  void SetDouble(int16_t F, double V) {
    doz::WriteDoubleField(FBytes.data(), Pos(F), Size(F), Null(F), 6, V, false);
  }
  rtl::String GetWide(int16_t F) const {
    rtl::String V;
    doz::ReadWideStringField(FBytes.data(), Pos(F), Size(F), Null(F), 6, V);
    return V;
  }
  double GetDouble(int16_t F) const {
    double V = 0;
    doz::ReadDoubleField(FBytes.data(), Pos(F), Size(F), Null(F), 6, V);
    return V;
  }

 private:
  int32_t Pos(int16_t F) const { return FSpecs[static_cast<size_t>(F)].InternalPosition; }
  int32_t Size(int16_t F) const { return FSpecs[static_cast<size_t>(F)].InternalSize; }
  bool Null(int16_t F) const { return (FSpecs[static_cast<size_t>(F)].Options & 0x08) != 0; }
  std::vector<uint8_t> FBytes;
  std::vector<doz::TDozFieldSpec> FSpecs;
};

}  // namespace bench
