// A record accessor double over a base table for the storage tests: one record buffer, appends
// through the table's write road.
#pragma once
#include <vector>

#include "engine/storage/DozBaseTable.h"

namespace doz::basetabletest {

// The session layer's accessor reduced to what the dictionary uses: one record buffer.
class TableAccessor : public IDozRecordAccessor {
 public:
  // Table is kept by reference and must outlive the accessor; the buffer gets its record size here
  // and is never resized.
  explicit TableAccessor(TDozBaseTable& Table)
      : FTable(Table), FBuffer(static_cast<size_t>(Table.RecordSize()), 0) {}
  TDozRelation& Relation() override { return FTable; }
  int32_t CurrentRecordNo() override { return FRecNo; }
  // Number 0 marks the buffer as a new record without a place in the table until Post succeeds.
  int16_t Append() override {
    FRecNo = 0;
    return FTable.InitRecord(FBuffer.data(), true);
  }
  int16_t Edit() override { return 0; }
  // Appends whatever the buffer holds, even after GotoRecord and Edit, so it never replaces a
  // record. Auto numbers go into the buffer first, so that the appended record carries them.
  int16_t Post() override {
    int16_t r = FTable.SetAutoNum(FBuffer.data());
    if (r < 0) return r;
    // A negative result is an error code and leaves FRecNo as it was; otherwise it is the new
    // record's number.
    const int32_t recNo = FTable.AppendRecord(FBuffer.data(), TDozBlobDataList{});
    if (recNo < 0) return static_cast<int16_t>(recNo);
    FRecNo = recNo;
    return 0;
  }
  int16_t GotoRecord(int32_t RecordNo) override {
    // FRecNo moves only when the read succeeds.
    const int16_t r = FTable.ReadRecord(RecordNo, FBuffer.data());
    if (r >= 0) FRecNo = RecordNo;
    return r;
  }
  int16_t GetRecordId(int32_t& RecordId) override {
    // Every negative result becomes -1, so callers can't tell errors apart.
    return static_cast<int16_t>(FTable.GetRecordId(FBuffer.data(), RecordId) < 0 ? -1 : 0);
  }
  uint8_t* GetRecordPtr() override { return FBuffer.data(); }
  int16_t GetAsString(int16_t FieldNo, AnsiString& Value) override {
    return FTable.GetAsStringA(FBuffer.data(), FieldNo, Value);
  }
  int16_t GetAsString(int16_t FieldNo, String& Value) override {
    return FTable.GetAsStringW(FBuffer.data(), FieldNo, Value);
  }
  int16_t SetAsStringA(int16_t FieldNo, const AnsiString& Value, bool Undefined) override {
    return FTable.SetAsStringA(FBuffer.data(), FieldNo, Value, Undefined);
  }
  int16_t SetAsStringW(int16_t FieldNo, const String& Value, bool Undefined) override {
    return FTable.SetAsStringW(FBuffer.data(), FieldNo, Value, Undefined);
  }

 private:
  TDozBaseTable& FTable;
  std::vector<uint8_t> FBuffer;
  int32_t FRecNo = 0;
};

}  // namespace doz::basetabletest
