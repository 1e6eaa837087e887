// Link, relation and enumeration fields of TDozDataSet: the indication texts of linked records,
// resolving a typed text back to a record id, the relation cache of each record buffer and the
// writing of changed relation rows when a record is written.
#include <algorithm>
#include <cstring>

#include "components/DozDataSet.h"
#include "components/DozFields.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozInterface.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

namespace {
constexpr int16_t kIndicationMaxLen = 255;
constexpr size_t kRelationTextMax = 8192;
constexpr size_t kRelationRowBytes = 8;  // primary record id, linked record id

// The slot is copied bytewise because its offset in the record buffer need not suit an aligned
// 32-bit access.
int32_t ReadRelationSlot(TRecordBuffer buffer, size_t at) {
  int32_t slot;
  std::memcpy(&slot, buffer.data() + at, 4);
  return slot;
}
void WriteRelationSlot(TRecordBuffer buffer, size_t at, int32_t slot) { std::memcpy(buffer.data() + at, &slot, 4); }

// Deletes the relation cursor when it goes out of scope.
class TRelationCursor {
 public:
  explicit TRelationCursor(int16_t handle) : FHandle(handle) {}
  ~TRelationCursor() {
    if (FHandle > 0) doz::DozTableDelete(FHandle);
  }
  // Copying is barred because two owners would delete the same handle twice.
  TRelationCursor(const TRelationCursor&) = delete;
  TRelationCursor& operator=(const TRelationCursor&) = delete;
  int16_t Handle() const { return FHandle; }

 private:
  int16_t FHandle;
};
}  // namespace

// ======== link fields ========

String TDozDataSet::LinkIndication(int16_t table, int16_t fieldNo, int32_t recordId) {
  char16_t text[kIndicationMaxLen + 1] = {};
  const int16_t result = doz::DozTableGetLinkInfo1(table, fieldNo, recordId, text, kIndicationMaxLen);
  // Result -10 is not raised as an error: the id itself stands in for the text, so record 42 shows
  // as (42). Other results go through CheckResult.
  if (result == -10) return u"(" + rtl::IntToStr(recordId) + u")";
  CheckResult(result, u"Reading Data");
  return String(text);
}

// Turns a typed text into a record id and returns whether the entry is accepted. Result -11 is
// treated as nothing found, with id 0 and match kind 0, while other negative results raise. A
// match kind of 2 or more is accepted at once unless ResolveAlways is set. In the remaining cases
// OnResolveLink decides, and it may replace the id.
bool TDozDataSet::ResolveLink(int fieldNo, const String& text, int32_t& recordId) {
  int16_t matchKind = 0;
  const int32_t found = doz::DozTableFindLinkedRecordId(FTableHdl, fieldNo, text.c_str(), matchKind);
  if (found < 0 && found != -11) CheckResult(found, u"Finding linked record");
  recordId = found < 0 ? 0 : found;
  if (found < 0) matchKind = 0;
  if (matchKind < 2 || ResolveAlways) {
    // Refusal is the default: the handler must clear this flag to accept the entry, and without a
    // handler the text is refused.
    bool cancel = true;
    if (OnResolveLink) OnResolveLink(this, fieldNo, text, recordId, cancel);
    return !cancel;
  }
  return true;
}

int32_t TDozDataSet::GetLinkData(TField* field) {
  if (FieldDataTypeDoz(field) != dtLink) DatabaseErrorFmt(SDozNotALinkField, {field->FieldName()}, this);
  const TColumn* c = Column(field->FieldNo());
  TRecordBuffer record = StateRecordBuffer();
  int32_t id = 0;
  // Id 0 is the answer for a missing column, for a buffer too short to hold the column, and when
  // the codec reports no value.
  if (c == nullptr || record.size() < static_cast<size_t>(c->Position + c->Size)) return 0;
  if (!doz::ReadInt32Field(record.data(), c->Position, c->Size, c->NullByte, static_cast<int16_t>(FTableLevel), id))
    return 0;
  return id;
}

void TDozDataSet::SetLinkData(TField* field, int32_t recordId) {
  if (FieldDataTypeDoz(field) != dtLink) DatabaseErrorFmt(SDozNotALinkField, {field->FieldName()}, this);
  const TColumn* c = Column(field->FieldNo());
  TRecordBuffer record = StateRecordBuffer();
  if (c == nullptr || record.size() < static_cast<size_t>(c->Position + c->Size)) return;
  doz::WriteInt32Field(record.data(), c->Position, c->Size, c->NullByte, static_cast<int16_t>(FTableLevel), recordId,
                       false);
  // Reached only after the value was written; a missing column or a short buffer returns earlier
  // without a notification.
  NotifyFieldChange(field);
}

int32_t TDozDataSet::GetEnumValue(int16_t fieldNo, const String& enumStr) {
  const int16_t result = doz::DozTableGetEnumValue(FTableHdl, fieldNo, enumStr.c_str());
  if (result < 0)
    RaiseDozErrorFmt(SessionHandle(), u"Retrieving enumeration value %s", {enumStr}, result);
  return result;
}

// ======== the relation cache ========

TRelations& TDozDataSet::GetRelations(TField* field, TRecordBuffer buffer) {
  // The record buffer stores only a slot number; the relations themselves are in
  // FRelationInfoList, first by slot, then by field number minus 1. A number outside the list,
  // such as -1, means the buffer has no slot yet. An empty slot vector marks a free slot, and a
  // full list grows by 100, so 100 used slots make number 100 the next one.
  int32_t slot = ReadRelationSlot(buffer, FRelationsOfs);
  if (slot < 0 || slot >= static_cast<int32_t>(FRelationInfoList.size())) {
    auto free = std::find_if(FRelationInfoList.begin(), FRelationInfoList.end(),
                             [](const auto& entry) { return entry.empty(); });
    if (free == FRelationInfoList.end()) {
      FRelationInfoList.resize(FRelationInfoList.size() + 100);
      free = FRelationInfoList.end() - 100;
    }
    slot = static_cast<int32_t>(free - FRelationInfoList.begin());
    WriteRelationSlot(buffer, FRelationsOfs, slot);
  }
  auto& entries = FRelationInfoList[static_cast<size_t>(slot)];
  const size_t index = static_cast<size_t>(field->FieldNo() - 1);
  // Growing the vector also marks the slot as taken. Field number 4 has index 3 and makes room for
  // 14 fields, so the neighbouring fields seldom cause another resize.
  if (entries.size() <= index) entries.resize(index + 11);
  // Each field is loaded on first use. If loading throws, the entry stays null and the next call
  // tries again.
  if (!entries[index]) entries[index] = LoadRelations(field, buffer);
  return *entries[index];
}

std::unique_ptr<TRelations> TDozDataSet::LoadRelations(TField* field, TRecordBuffer buffer) {
  const int16_t handle = doz::DozTableCreateRelTable(FTableHdl, buffer.data(), field->FieldName().c_str());
  // Handle 0 is turned into -100 because CheckResult needs an error code to raise; a negative
  // handle is passed on as it is.
  if (handle <= 0) CheckResult(handle == 0 ? -100 : handle, u"Creating access to relations");
  // The guard takes the handle before anything below can throw, so a failed read still deletes the
  // cursor.
  TRelationCursor cursor(handle);
  auto relations = std::make_unique<TRelations>();
  if (FFieldBuffer.size() < kRelationRowBytes) FFieldBuffer.assign(512, 0);
  int index = 0;
  for (int32_t moved = doz::DozTableFirst(handle); moved >= 0; moved = doz::DozTableMoveBy(handle, 1)) {
    CheckResult(doz::DozTableGetRecord(handle, FFieldBuffer.data(), kRelationRowBytes), u"Reading relations");
    int32_t linked;
    // The row is 8 bytes, with the linked record's id in the second four.
    std::memcpy(&linked, FFieldBuffer.data() + 4, 4);
    relations->SetLink(index, linked, LinkIndication(handle, 2, linked));
    // The stored id is remembered as the old one, so that WriteRelationFields can name the
    // existing row when the link later changes.
    relations->Items(index)->OldRecordId = linked;
    ++index;
  }
  return relations;
}

// To be called before a record buffer is reused for another record, since its slot would otherwise
// still lead to the former record's relations. Clearing the vector frees the slot for
// GetRelations, and -1 detaches the buffer from it. A buffer too short to hold a slot number is
// left alone.
void TDozDataSet::ReleaseRelationCache(TRecordBuffer buffer) {
  if (buffer.size() < static_cast<size_t>(FRelationsOfs) + 4) return;
  const int32_t slot = ReadRelationSlot(buffer, FRelationsOfs);
  if (slot >= 0 && slot < static_cast<int32_t>(FRelationInfoList.size()))
    FRelationInfoList[static_cast<size_t>(slot)].clear();
  WriteRelationSlot(buffer, FRelationsOfs, -1);
}

void TDozDataSet::FreeAllRelations() {
  // The list keeps its length and the record buffers keep their slot numbers; only the cached
  // relations are destroyed.
  for (auto& slot : FRelationInfoList) slot.clear();
}

void TDozDataSet::WriteRelationFields() {
  // The record id is looked for only when a relation field is there to write (posts of tables
  // without one come by the ten thousand in a statistics run).
  bool idSought = false;
  TField* idField = nullptr;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    if (field->FieldKind() != fkData || FieldDataTypeDoz(field) != dtRelation) continue;
    if (!idSought) {
      // The loop does not stop at a hit, so the last auto-increment field would be used if there
      // were several. Without one, record id 0 is passed on.
      for (int k = 0; k < FieldCount(); ++k)
        if (Fields(k)->DataType() == ftAutoInc) idField = Fields(k);
      idSought = true;
    }
    // This may load the relations through a cursor of its own, which is closed again before the
    // one for writing is created.
    TRelations& relations = GetRelations(field, ActiveBuffer());
    const int32_t recordId = idField != nullptr ? idField->AsInteger() : 0;
    const int16_t handle =
        doz::DozTableCreateRelTable(FTableHdl, ActiveBuffer().data(), field->FieldName().c_str());
    if (handle <= 0) CheckResult(handle == 0 ? -100 : handle, u"Creating access to relations");
    TRelationCursor cursor(handle);
    for (int n = 0; n < relations.Count(); ++n) {
      TRelation* entry = relations.Items(n);
      if (entry == nullptr) continue;
      CheckResult(doz::DozTableChangeRelEntry(handle, recordId, entry->OldRecordId, entry->NewRecordId),
                  u"Writing relations");
      // The written id becomes the old one. After a change from 7 to 9 both are 9, so a later
      // write starts from 9 and not from the replaced 7.
      entry->OldRecordId = entry->NewRecordId;
    }
  }
}

// ======== field values ========

bool TDozDataSet::DecodeLinkText(TField* field, TRecordBuffer record, String& text) {
  const TColumn* c = Column(field->FieldNo());
  if (c->Type == dtLink) {
    int32_t id = 0;
    // A column without a value and an id of 0 or less both count as no text.
    if (!doz::ReadInt32Field(record.data(), c->Position, c->Size, c->NullByte, static_cast<int16_t>(FTableLevel), id) ||
        id <= 0)
      return false;
    text = LinkIndication(FTableHdl, static_cast<int16_t>(field->FieldNo()), id);
    return true;
  }
  if (record.size() < FRecBufSize) return false;  // a buffer without a relation slot
  text = GetRelations(field, record).Text();
  // Long relation texts are cut at 8192 code units, which can fall in the middle of an item.
  if (text.size() > kRelationTextMax) text.resize(kRelationTextMax);
  return !text.empty();
}

void TDozDataSet::EncodeLinkValue(TField* field, const String* text, TRecordBuffer record) {
  const TColumn* c = Column(field->FieldNo());
  if (c->Type == dtLink) {
    int32_t id = 0;
    // A null or empty text skips the resolving, so id stays 0 and the column is written with the
    // last argument true. SetLinkData passes false there, even for id 0.
    if (text != nullptr && !text->empty() && !ResolveLink(field->FieldNo(), *text, id))
      RaiseInvalidLinkEntry(*text, field->DisplayName());
    doz::WriteInt32Field(record.data(), c->Position, c->Size, c->NullByte, static_cast<int16_t>(FTableLevel), id,
                         id == 0);
    return;
  }
  // A missing text leaves the relations untouched, whereas a link column is reset by it.
  if (text == nullptr || record.size() < FRecBufSize) return;
  // Every item is resolved before anything changes: a refused item leaves the links as they were.
  const std::vector<TResolvedLink> links =
      ResolveRelationText(*text, field->DisplayName(), [&](const String& item, TResolvedLink& link) {
        if (!ResolveLink(field->FieldNo(), item, link.RecordId)) return false;
        link.Indication = LinkIndication(FTableHdl, static_cast<int16_t>(field->FieldNo()), link.RecordId);
        return true;
      });
  TRelations& relations = GetRelations(field, record);
  // Only the cache changes here; the table's relation rows follow when WriteRelationFields runs.
  relations.RemoveAllLinks();
  for (size_t i = 0; i < links.size(); ++i)
    relations.SetLink(static_cast<int>(i), links[i].RecordId, links[i].Indication);
}

}  // namespace components
