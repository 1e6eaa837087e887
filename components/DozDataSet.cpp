/*
 * Connects the framework's dataset, with its row buffers and states, to a cursor of the database
 * engine. InternalOpen obtains the cursor and reads the columns; RecordBufferSize then lays out
 * each buffer as engine record, calculated fields, blob slot, relation slot and record
 * information. GetRecord fills buffers by stepping the cursor, and FOutOfTableState remembers when
 * the cursor stands before the first or behind the last record. Cursor and active buffer can drift
 * apart, so methods that work on the active record reposition the cursor first. Edits change the
 * buffer and reach the engine in InternalPost through WriteRecord.
 */
#include "components/DozDataSet.h"

#include <algorithm>
#include <cstring>

#include "components/DozDatabase.h"
#include "components/DozFields.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceWalk.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

namespace {
// The offsets follow the record size and need not be aligned for an int32, hence the memcpy.
int32_t ReadInt32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void WriteInt32At(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

int32_t BookmarkRecNo(const TBookmark& bookmark) {
  // A bookmark is the 4-byte record number. One of another size gives 0, which BookmarkValid
  // rejects.
  return bookmark.size() == 4 ? ReadInt32At(bookmark.data()) : 0;
}

// The record information of a buffer that holds record recNo (0: the one being inserted),
// fetched in the out-of-table state `state`.
void WriteRecordInfo(uint8_t* info, TOutOfTableState state, int32_t recNo) {
  // Sequence number 0 means not known yet; UpdateSequenceNumbers works it out when it is asked
  // for.
  WriteInt32At(info + kRecInfoSequenceNo, 0);
  info[kRecInfoFlag] = state == ootBOT   ? bfBOF
                       : state == ootEOT ? bfEOF
                       : recNo != 0      ? bfCurrent
                                         : bfInserted;
  WriteInt32At(info + kRecInfoBookmark, recNo);
  info[kRecInfoDeleted] = 0;
}
}  // namespace

// ======== life ========

TDozDataSet::TDozDataSet(rtl::TComponent* owner)
    : TDataSet(owner), FFieldDefsDoz(FieldDefs()), FForeignKeyDefs(this) {}

// Closing has to begin here: once the base destructor runs, virtual calls no longer reach this
// class's InternalClose.
TDozDataSet::~TDozDataSet() { CloseBeforeDestroy(); }

String TDozDataSet::Version() const {
  const int v = doz::DozGetVersion();
  // The engine's number is split by digits: 6108 gives 6108 / 1000 = 6, 108 / 100 = 1 and 6108 %
  // 10 = 8, shown as 6.1.8 behind the slash.
  return rtl::Format(u"%d.%d.%d/%d.%d.%d", {6, 1, 8, v / 1000, (v % 1000) / 100, v % 10});
}

void TDozDataSet::Assign(TDataSet& source) {
  // This setting is taken from any dataset; the others exist only in an engine dataset and are
  // skipped for a different source.
  SetFiltered(source.Filtered());
  auto* from = dynamic_cast<TDozDataSet*>(&source);
  if (from == nullptr) return;
  SetDatabaseName(from->DatabaseName());
  FCacheBlobs = from->FCacheBlobs;
  FForeignKeyDefs.Assign(from->FForeignKeyDefs);
  OnWriteFieldError = from->OnWriteFieldError;
  OnProgress = from->OnProgress;
  ResolveAlways = from->ResolveAlways;
  FWordFilter = from->FWordFilter;
  FilterMethod = from->FilterMethod;
}

// ======== database ========

void TDozDataSet::SetDatabaseName(const String& value) {
  if (value == FDatabaseName) return;
  const bool wasActive = Active();
  // The cursor belongs to the old database, so it is closed before the dataset leaves that
  // database. An active dataset is opened again under the new name.
  if (wasActive) Close();
  UnregisterFromDatabase();
  FDatabaseName = value;
  // One closing backslash is dropped, so a directory given as "data\" is kept as "data".
  if (!FDatabaseName.empty() && FDatabaseName.back() == u'\\') FDatabaseName.pop_back();
  if (wasActive) Open();
}

TDozDatabase* TDozDataSet::Database() {
  // Asking for the database connects it, so this can raise and can create an automatic database.
  ConnectDatabase();
  return FDatabase;
}

void TDozDataSet::ConnectDatabase() {
  if (FDatabase == nullptr) {
    // A known database of this name is used; otherwise the name itself serves as the location of a
    // new automatic database, which is how a plain directory can be given.
    const int index = TDozDatabase::FindDatabaseIndex(FDatabaseName);
    if (index >= 0) {
      FDatabase = TDozDatabase::DatabaseAt(index);
    } else {
      FDatabase = new TDozDatabase(nullptr);
      FDatabase->SetDatabaseName(FDatabaseName);
      FDatabase->SetLocation(FDatabaseName);
      FDatabase->SetAutomatic();
    }
  }
  try {
    FDatabase->SetConnected(true);
  } catch (...) {
    UnregisterFromDatabase();  // an automatic database without clients goes again
    throw;
  }
}

void TDozDataSet::RegisterWithDatabase() {
  if (FDatabase != nullptr) FDatabase->RegisterClient(this);
}

void TDozDataSet::UnregisterFromDatabase() {
  TDozDatabase* database = FDatabase;
  // The member is cleared first because UnRegisterClient may free the database, and no pointer to
  // it may remain here.
  FDatabase = nullptr;
  // Frees an automatic database that has no client left (also one this dataset never joined).
  if (database != nullptr) database->UnRegisterClient(this);
}

String TDozDataSet::GetDatabaseDirectory() {
  // Looks the database up without connecting or creating one, unlike Database(). If none is found,
  // the name is taken to be the directory.
  TDozDatabase* database = FDatabase;
  if (database == nullptr) {
    const int index = TDozDatabase::FindDatabaseIndex(FDatabaseName);
    if (index >= 0) database = TDozDatabase::DatabaseAt(index);
  }
  if (database == nullptr || database->DatabaseName().empty()) return FDatabaseName;
  if (database->DatabaseType() == dbtSingleFile) return u"\\";
  return database->Location();
}

int16_t TDozDataSet::SessionHandle() const { return FDatabase ? FDatabase->Handle() : int16_t{0}; }

// Codes of 0 and above pass. The code is limited before it is narrowed to 16 bits, since -40000
// would otherwise wrap to the positive 25536.
void TDozDataSet::CheckResult(int32_t code, std::u16string_view text) const {
  // The text is made only for a failure: record reads pass here by the ten thousand.
  if (code < 0)
    RaiseDozError(SessionHandle(), String(text), static_cast<int16_t>(std::max<int32_t>(code, -32768)));
}

void TDozDataSet::ReadForeignKeyDefs(TDozForeignKeyDefs&) {
  throw rtl::EInvalidCast(u"Invalid class typecast");
}

// ======== opening and closing ========

void TDozDataSet::OpenCursor(bool infoQuery) {
  // A query for definitions alone also needs an engine cursor, as InternalInitFieldDefs reads the
  // columns from it. A handle that is already open is kept.
  if (infoQuery && FTableHdl <= 0) OpenCursorHandle();
  TDataSet::OpenCursor(infoQuery);
}

void TDozDataSet::InternalOpen() {
  try {
    OpenCursorHandle();
    FCanModify = doz::DozTableCanModify(FTableHdl) > 0;
    doz::DozTableSetOnChange(FTableHdl, &TDozDatabase::TableChangeCallback);
    RegisterWithDatabase();
    SetBookmarkSize(4);
    // Marks the definitions as outdated so that the next call reads the columns from this cursor
    // and does not keep those of an earlier opening.
    FieldDefs().SetUpdated(false);
    UpdateFieldDefs();
    FTableLevel = doz::DozTableGetRltnVersion(FTableHdl);
    FRecordSize = static_cast<uint16_t>(doz::DozTableGetRecordSize(FTableHdl));
    for (auto& key : FKeyBuffers)
      if (!key.empty()) key.assign(key.size(), 0);
    FFieldBuffer.assign(512, 0);
    FFilteredRecordCount = -1;
    // A new cursor knows no filter, so whatever was set on the previous one must be set again by
    // OpenFilter.
    FFilterUpdated = false;
    OpenFilter();
  } catch (...) {
    // Undoes whatever part of the opening was reached, cursor and database registration included,
    // before the error goes on.
    InternalClose();
    throw;
  }
}

int TDozDataSet::RecordBufferSize() {
  // The calculated fields are bound after InternalOpen: the layout follows them.
  FBlobCacheOfs = static_cast<uint16_t>(FRecordSize + CalcFieldsSize());
  // With a record of 100 bytes and 20 bytes of calculated fields, the blob slot lies at 120, the
  // relation slot at 124 and the record information at 128. FRecBufSize is also the length that
  // other methods require before they touch these areas.
  FRelationsOfs = static_cast<uint16_t>(FBlobCacheOfs + 4);
  FRecInfoOfs = static_cast<uint16_t>(FBlobCacheOfs + 8);
  FRecBufSize = static_cast<uint16_t>(FRecInfoOfs + kRecInfoSize);
  return FRecBufSize;
}

void TDozDataSet::InternalClose() {
  FreeAllRelations();
  FFieldBuffer.clear();
  FFieldBuffer.shrink_to_fit();
  // This also runs after an opening that failed early, so there may be no handle yet. The cursor
  // goes before the database is left, because leaving may free the database.
  if (FTableHdl > 0) doz::DozTableDelete(FTableHdl);
  FTableHdl = 0;
  UnregisterFromDatabase();
}

void TDozDataSet::InternalInitFieldDefs() {
  TUpdateBracket bracket(&FieldDefs());
  FFieldDefsDoz.Clear();
  FColumns.clear();
  const int16_t count = doz::DozTableGetNumFields(FTableHdl);
  auto spec = std::make_unique<doz::TDozFieldSpec>();
  // Stays true only if a row can be stored exactly as its buffer holds it. KeepPostedRow,
  // WriteRecord and RowsAppendAsWritten take their short ways on it.
  bool storedAsWritten = count > 0;
  for (int16_t i = 1; i <= count; ++i) {
    *spec = doz::TDozFieldSpec{};
    ReadFieldSpec(i, *spec);
    const TDozDataType type = EngineCodeToDataType(spec->FldType);
    // The name is cut at the first zero character and at 41 characters at most, so a name that
    // fills its array needs no terminator.
    const String name(spec->Name, std::find(spec->Name, spec->Name + 41, u'\0'));
    const String selectOrLink(spec->SelectOrLink);
    TDozFieldDef* def = FFieldDefsDoz.Add(name, type);
    def->SetFieldNo(i);
    def->InitialFieldNo = i;
    TFieldAttributes attributes;
    if (spec->Options & kFieldOptionComputed) {
      def->SetInternalCalcField(true);
      attributes.Include(faReadonly);
    }
    // For an auto-increment column another option bit decides: the missing nullable bit, which
    // makes other columns required, does not count here.
    const bool required = type == dtAutoInc ? (spec->Options & kFieldOptionSpecial) != 0
                                            : (spec->Options & kFieldOptionNullable) == 0;
    if (required) attributes.Include(faRequired);
    def->BufPosition = spec->InternalPosition;
    def->BufSize = spec->InternalSize;
    def->Options = spec->Options;
    TColumn column;
    column.Type = type;
    column.Position = spec->InternalPosition;
    column.Size = spec->InternalSize;
    column.NullByte = (spec->Options & kFieldOptionNullByte) != 0;
    switch (type) {
      case dtString:
      case dtWideString:
        def->SetSize(spec->Param);
        def->Specification = selectOrLink;
        break;
      case dtFloat:
      case dtTime: def->SetPrecision(spec->Param); break;
      // The permitted values come as a comma-separated list: red,green gives the two entries "red"
      // and "green" in EnumValues, in the order of the list.
      case dtEnum: {
        def->Specification = selectOrLink;
        def->SetSize(40);
        rtl::TStringList values;
        doz::SplitQuotedString(selectOrLink, u',', u'"', values);
        for (int v = 0; v < values.Count(); ++v) column.EnumValues.push_back(values[v]);
        break;
      }
      case dtAutoInc: {
        rtl::TStringList items;
        doz::SplitQuotedString(selectOrLink, u',', u'"', items);
        // The engine's comma list is kept with semicolons in the definition. The column is
        // read-only as the engine supplies its number.
        def->Specification = doz::JoinQuotedStrings(items, u';', u'\0');
        attributes.Include(faReadonly);
        break;
      }
      case dtLink:
        def->SetSize(255);
        def->Specification = selectOrLink;
        break;
      case dtRelation:
        def->SetSize(8192);
        def->Specification = selectOrLink;
        break;
      case dtGuid: def->SetSize(38); break;
      default: break;
    }
    def->SetAttributes(attributes);
    def->CalcExpression = String(spec->RangeOrFormula);
    // The types listed here may keep FStoredAsWritten; one column of any other type, such as a
    // blob, relation or auto-increment, turns it off for the table.
    switch (type) {
      case dtString: case dtInteger: case dtSmallInt: case dtFloat: case dtByte: case dtBoolean:
      case dtDate: case dtEnum: case dtTime: case dtDateTime: case dtWideString: case dtLargeInt:
        break;
      default: storedAsWritten = false; break;
    }
    // A formula or range text also turns it off, since the stored row may then differ from the one
    // written.
    if ((spec->Options & kFieldOptionComputed) != 0 || !def->CalcExpression.empty()) storedAsWritten = false;
    column.Precision = def->Precision();
    column.FieldSize = def->Size();
    // Added in engine order without gaps, so entry i - 1 describes engine column i.
    FColumns.push_back(std::move(column));
  }
  FStoredAsWritten = storedAsWritten;
}

int16_t TDozDataSet::ReadFieldSpec(int16_t fieldNo, doz::TDozFieldSpec& spec) {
  return doz::DozTableGetFieldSpec(FTableHdl, fieldNo, spec);
}

TField* TDozDataSet::CreateFieldOfType(TFieldType type, rtl::TComponent* owner) {
  switch (type) {
    case ftString: return new TDozStringField(owner);
    case ftBlob: return new TDozBlobField(owner);
    case ftWideString: return new TDozWideStringField(owner);
    case ftLargeint: return new TDozLargeIntField(owner);
    default: return TDataSet::CreateFieldOfType(type, owner);
  }
}

// ======== record buffers ========

int32_t TDozDataSet::BufferRecNo(TRecordBuffer buffer) const {
  // The number is 0 in a record being inserted and -1 in a cleared buffer; real records count from
  // 1.
  return ReadInt32At(buffer.data() + FRecInfoOfs + kRecInfoBookmark);
}
int32_t TDozDataSet::BufferSequenceNo(TRecordBuffer buffer) const {
  return ReadInt32At(buffer.data() + FRecInfoOfs + kRecInfoSequenceNo);
}
void TDozDataSet::SetBufferSequenceNo(TRecordBuffer buffer, int32_t value) const {
  WriteInt32At(buffer.data() + FRecInfoOfs + kRecInfoSequenceNo, value);
}
bool TDozDataSet::BufferDeleted(TRecordBuffer buffer) const {
  return buffer[static_cast<size_t>(FRecInfoOfs + kRecInfoDeleted)] != 0;
}

void TDozDataSet::RecordBufferAllocated(TRecordBuffer buffer) {
  // -1 stands for no slot. The zeros of a fresh buffer would name slot 0, which may hold another
  // buffer's values.
  WriteInt32At(buffer.data() + FBlobCacheOfs, -1);
  WriteInt32At(buffer.data() + FRelationsOfs, -1);
}

void TDozDataSet::RecordBufferFreeing(TRecordBuffer buffer) { ReleaseRecordCaches(buffer); }

void TDozDataSet::ReleaseFilledCaches(TRecordBuffer buffer) {
  ReleaseBlobCache(buffer);
  ReleaseRelationCache(buffer);
}

void TDozDataSet::ClearRecordBuffer(TRecordBuffer buffer) {
  if (buffer.size() < FRecBufSize) return;
  std::memset(buffer.data(), 0, FRecordSize);
  ClearCalcFields(buffer);
  ReleaseRecordCaches(buffer);
  uint8_t* info = buffer.data() + FRecInfoOfs;
  // Uses -1 and not 0, because UpdateSequenceNumbers takes a 0 as a request to number the buffers.
  WriteInt32At(info + kRecInfoSequenceNo, -1);
  info[kRecInfoFlag] = bfEOF;
  WriteInt32At(info + kRecInfoBookmark, -1);
  info[kRecInfoDeleted] = 0;
}

void TDozDataSet::FillRecordBuffer(TRecordBuffer buffer) {
  // Cached blobs and relations belong to the record that was in the buffer before; kept, they
  // would be shown for the new one.
  ReleaseRecordCaches(buffer);
  const int16_t read = doz::DozTableGetRecord(FTableHdl, buffer.data(), FRecordSize);
  if (read < 0) CheckResult(read, u"Fetching records");
  WriteRecordInfo(buffer.data() + FRecInfoOfs, FOutOfTableState, doz::DozTableGetRecNo(FTableHdl));
  GetCalcFields(buffer);
}

void TDozDataSet::KeepPostedRow() {
  FPostedRowKept = false;
  // The copy is worth keeping only if the engine would return the same bytes and still stands on
  // the new record. It saves the read that usually follows a post.
  if (!FStoredAsWritten || !PostedRowStaysCurrent()) return;
  const uint8_t* row = ActiveBuffer().data();
  FPostedRow.assign(row, row + FRecordSize);
  FPostedRecNo = doz::DozTableGetRecNo(FTableHdl);
  FPostedRowKept = FPostedRecNo > 0;
}

bool TDozDataSet::TakePostedRow(TRecordBuffer buffer) {
  // The copy serves once at most: it is dropped before the checks, and a cursor that has moved to
  // another record makes FetchRecord read as usual.
  FPostedRowKept = false;
  if (buffer.size() < FRecBufSize || doz::DozTableGetRecNo(FTableHdl) != FPostedRecNo) return false;
  ReleaseRecordCaches(buffer);
  std::memcpy(buffer.data(), FPostedRow.data(), FRecordSize);
  FOutOfTableState = ootNone;
  WriteRecordInfo(buffer.data() + FRecInfoOfs, ootNone, FPostedRecNo);
  GetCalcFields(buffer);
  return true;
}

// Inlined into GetRecord, its one caller: a walk's step makes one call less.
[[gnu::always_inline]] inline TGetResult TDozDataSet::FetchRecord(TRecordBuffer buffer,
                                                                  TGetMode mode, bool doCheck) {
  // The read back of a row just appended, when it is the row written (posts come by the ten
  // thousand in a statistics run).
  if (FPostedRowKept && mode == gmCurrent && TakePostedRow(buffer)) return grOK;
  FPostedRowKept = false;
  // The step and the read of the record it reaches are one engine call.
  const int32_t delta = mode == gmNext ? 1 : mode == gmPrior ? -1 : 0;
  // Before the first record, the cursor may already name that record, so a plain step would skip
  // it. The flag makes a forward step begin at the first record, and a backward step from behind
  // the end begin at the last.
  const bool restart = (mode == gmNext && FOutOfTableState == ootBOT) ||
                       (mode == gmPrior && FOutOfTableState == ootEOT);
  int32_t recNo = 0;
  int16_t read = 0;
  const int32_t r = doz::DozTableFetchRecord(FTableHdl, delta, restart, buffer.empty() ? nullptr : buffer.data(),
                                             FRecordSize, recNo, read);
  TGetResult result = grOK;
  if (r < 0) {
    switch (mode) {
      case gmCurrent:
        // Code -11 is treated as running off the table; other negative codes are errors. Without a
        // step the side is unknown, so the remembered state chooses between the two ends.
        result = r == -11 ? (FOutOfTableState == ootBOT ? grBOF : grEOF) : grError;
        break;
      case gmNext:
        result = r == -11 ? grEOF : grError;
        if (result == grEOF) FOutOfTableState = ootEOT;
        break;
      case gmPrior:
        result = r == -11 ? grBOF : grError;
        if (result == grBOF) FOutOfTableState = ootBOT;
        break;
    }
  }
  // Set before WriteRecordInfo, which derives the bookmark flag from this state; an old ootBOT
  // would mark a real record as the table's beginning.
  if (result == grOK) FOutOfTableState = ootNone;
  if (!buffer.empty()) {
    if (result == grOK) {
      // The engine has already put the new record into the buffer, but the slots still hold values
      // of the previous one until this call.
      ReleaseRecordCaches(buffer);
      if (read < 0) CheckResult(read, u"Fetching records");
      WriteRecordInfo(buffer.data() + FRecInfoOfs, FOutOfTableState, recNo);
      GetCalcFields(buffer);
    } else {
      // No record was reached: the buffer is emptied so that it shows neither the old record nor
      // its cached values.
      ClearRecordBuffer(buffer);
    }
  }
  if (doCheck && result == grError) CheckResult(r, u"Fetching record");
  return result;
}

TGetResult TDozDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  // The engine applies the filter text itself; this loop applies the OnFilterRecord handler, going
  // on in the same direction until a record is accepted or the end is reached. Without a buffer
  // there is nothing to show the handler, so the result stands.
  for (;;) {
    TGetResult result = FetchRecord(buffer, mode, doCheck);
    if (result != grOK || !Filtered() || !OnFilterRecord() || buffer.empty()) return result;
    if (FilterAccepts(buffer)) return grOK;
    // Reading the current record must not move, so a rejected one is an error and not a reason to
    // step on.
    if (mode == gmCurrent) return grError;
  }
}

void TDozDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  const uint8_t* at = buffer.data() + FRecInfoOfs + kRecInfoBookmark;
  data.assign(at, at + 4);
}

void TDozDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  if (data.size() == 4) std::memcpy(buffer.data() + FRecInfoOfs + kRecInfoBookmark, data.data(), 4);
}

TBookmarkFlag TDozDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[static_cast<size_t>(FRecInfoOfs + kRecInfoFlag)]);
}

void TDozDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[static_cast<size_t>(FRecInfoOfs + kRecInfoFlag)] = flag;
}

TRecordBuffer TDozDataSet::CalcFieldArea(TRecordBuffer record) {
  // A buffer without room for the calculated fields gives an empty area, which keeps callers from
  // writing behind the bare record.
  if (record.size() < static_cast<size_t>(FRecordSize) + CalcFieldsSize()) return {};
  return record.subspan(FRecordSize, static_cast<size_t>(CalcFieldsSize()));
}

TRecordBuffer TDozDataSet::KeyBuffer() { return FKeyBuffers[FCurrentKeyIndex]; }

// ======== navigation ========

void TDozDataSet::InternalFirst() {
  doz::DozTableFirst(FTableHdl);
  // The state, not the cursor, makes the next forward read deliver the first record and not the
  // second.
  FOutOfTableState = ootBOT;
}

void TDozDataSet::InternalLast() {
  if (State() == dsInsert)
    doz::DozTableSetRecNo(FTableHdl, 0);
  else
    doz::DozTableLast(FTableHdl);
  // The counterpart of InternalFirst: the next backward read starts with the last record.
  FOutOfTableState = ootEOT;
}

void TDozDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  CheckResult(doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(BookmarkRecNo(bookmark))),
              u"Going to bookmark");
  FOutOfTableState = ootNone;
}

void TDozDataSet::InternalSetToRecord(TRecordBuffer buffer) { PositionOnRecordNo(BufferRecNo(buffer)); }

void TDozDataSet::PositionOnRecordNo(int32_t recNo) {
  if (doz::DozTableGetRecNo(FTableHdl) == recNo) {
    // A step that ran off the table leaves the cursor naming its last record while the next
    // read starts from the table's end: set it on the record, so a read before it does not
    // give the record again.
    if (recNo != 0 && FOutOfTableState != ootNone) {
      doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(recNo));
      FOutOfTableState = ootNone;
    }
    return;
  }
  if (recNo == 0) {
    doz::DozTableSetRecNo(FTableHdl, 0);
  } else {
    // Tries a relative step first, by the distance between the two buffer rows: from row 2 to row
    // 5 it moves 3 records. The rows may no longer match the table, so the number reached is
    // compared and the record is otherwise addressed directly.
    const int current = CurrentRecord() >= 0 ? CurrentRecord() : ActiveRecord();
    const int32_t moved = doz::DozTableMoveBy(FTableHdl, ActiveRecord() - current);
    if (moved < 0 || doz::DozTableGetRecNo(FTableHdl) != recNo)
      doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(recNo));
  }
  // If the record could not be reached, the state says behind the end, so that no read takes the
  // present position for the wanted record.
  FOutOfTableState = doz::DozTableGetRecNo(FTableHdl) == recNo ? ootNone : ootEOT;
}

bool TDozDataSet::IsSequenced() { return doz::DozTableIsSequenced(FTableHdl) == 1; }

void TDozDataSet::UpdateSequenceNumbers() {
  bool unknown = false;
  // One buffer with number 0 is enough to number them all again; without one the call costs no
  // engine access.
  for (int i = 0; i < BufferedRecords() && !unknown; ++i) unknown = BufferSequenceNo(Buffers(i)) == 0;
  if (!unknown) return;
  if (!IsSequenced()) {
    // Without sequence numbers in the engine, the record number takes their place, which is why
    // RecordMoved changes both together.
    for (int i = 0; i < BufferedRecords(); ++i) SetBufferSequenceNo(Buffers(i), BufferRecNo(Buffers(i)));
    return;
  }
  // The cursor must be on the active record first, as the others are counted from it: active row 2
  // with sequence 10 gives rows 0 to 4 the numbers 8 to 12.
  UpdateCursorPos();
  const int32_t sequence = doz::DozTableGetSequenceNo(FTableHdl);
  for (int i = 0; i < BufferedRecords(); ++i) SetBufferSequenceNo(Buffers(i), sequence + (i - ActiveRecord()));
}

int TDozDataSet::RecNo() {
  CheckActive();
  UpdateSequenceNumbers();
  TRecordBuffer buffer = StateRecordBuffer();
  return buffer.empty() ? 0 : BufferSequenceNo(buffer);
}

int32_t TDozDataSet::SetPosition(int32_t value, bool sequence) {
  CheckActive();
  CheckBrowseMode();
  DoBeforeScroll();
  // The engine returns the number it reached. A negative one is an engine error; any other that
  // differs from the request means that there is no such record.
  const int32_t reached = sequence ? doz::DozTableSetSequenceNo(FTableHdl, static_cast<uint32_t>(value))
                                   : doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(value));
  if (reached != value) {
    CursorPosChanged();  // the buffers still show where the dataset stands
    if (reached < 0) RaiseDozErrorFmt(SessionHandle(), u"Setting to record number %d", {value},
                                      static_cast<int16_t>(std::max<int32_t>(reached, -32768)));
    DatabaseErrorFmt(SDozRecordNotFound, {value});
  }
  // Both must precede DoAfterScroll: Resync refills the buffers around the new position, so that
  // the handler sees the record reached.
  FOutOfTableState = ootNone;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return reached;
}

void TDozDataSet::SetRecNo(int value) {
  // A closed dataset goes on to SetPosition, whose CheckActive refuses it; IsSequenced must not be
  // asked without a cursor.
  if (Active() && !IsSequenced()) {
    SetRecordNo(value);
    return;
  }
  SetPosition(value, true);
}

int32_t TDozDataSet::RecordNo() {
  CheckActive();
  // Gives 0 for a record being inserted, which has no number yet, and -1 if there is no record.
  if (State() == dsInsert) return 0;
  if (IsEmpty()) return -1;
  TRecordBuffer buffer = StateRecordBuffer();
  return buffer.empty() ? -1 : BufferRecNo(buffer);
}

void TDozDataSet::SetRecordNo(int32_t value) { SetPosition(value, false); }

int TDozDataSet::RecordCount() {
  CheckActive();
  // The engine's count does not know the OnFilterRecord handler. With one active, the records are
  // walked once and the count is kept until a change sets it back to -1.
  if (!Filtered() || !OnFilterRecord()) return doz::DozTableGetRowCount(FTableHdl);
  if (FFilteredRecordCount < 0) CountFilteredRecords();
  return FFilteredRecordCount;
}

void TDozDataSet::CountFilteredRecords() {
  std::vector<uint8_t> scratch(FRecBufSize, 0);
  // The scratch buffer needs its slots marked as unused like any other buffer, since GetRecord
  // releases the caches it finds there.
  RecordBufferAllocated(scratch);
  const int32_t recNo = doz::DozTableGetRecNo(FTableHdl);
  const TOutOfTableState saved = FOutOfTableState;
  // Starts the walk before the first record wherever the cursor stands. Cursor and state are put
  // back afterwards, also on an error, so the visible position does not change.
  FOutOfTableState = ootBOT;
  int32_t count = 0;
  try {
    while (GetRecord(scratch, gmNext, true) == grOK) ++count;
  } catch (...) {
    doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(recNo));
    FOutOfTableState = saved;
    RecordBufferFreeing(scratch);
    throw;
  }
  doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(recNo));
  FOutOfTableState = saved;
  // Handlers may have read blobs of the last record; their slot would otherwise stay taken after
  // the scratch buffer is gone.
  RecordBufferFreeing(scratch);
  FFilteredRecordCount = count;
}

// ======== bookmarks ========

bool TDozDataSet::BookmarkValid(const TBookmark& bookmark) {
  const int32_t recNo = BookmarkRecNo(bookmark);
  if (recNo < 1 || FTableHdl <= 0) return false;
  // Compares with the record count of the table and not with the cursor's rows, so a filtered-out
  // record still has a valid bookmark.
  return recNo <= doz::DozRltnRecordCount(doz::DozTableGetRltnHdl(FTableHdl));
}

int TDozDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  const int16_t result = doz::DozTableCompareBookmarks(FTableHdl, u"", BookmarkRecNo(a), BookmarkRecNo(b));
  CheckResult(result, u"Comparing bookmarks");
  // The engine answers 0, 1 or 2 for less, equal and greater; taking 1 away gives the usual -1, 0
  // and 1. Errors are negative and must be caught before.
  return result - 1;
}

bool TDozDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // Gives nothing for an inserted record, which the table does not hold yet. The cursor is then
  // moved to the active record, since the read takes the record it stands on.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return doz::DozTableGetRecord(FTableHdl, buffer.data(), FRecordSize) == 0;
}

// ======== editing ========

void TDozDataSet::SetFieldData(TField* field, const uint8_t* buffer) {
  // While AppendRows fills a row, values go straight into that row's image, and the dataset needs
  // no edit state for it.
  TRecordBuffer record = FAppendedRow.empty() ? StateRecordBuffer() : FAppendedRow;
  if ((!IsWriteState(State()) && FAppendedRow.empty()) || record.empty()) DatabaseError(SNotEditing, this);
  if (field->FieldNo() <= 0) {
    WriteCalcFieldData(field, buffer, record);
  } else {
    // While calculated fields are being computed, only such fields may be set; a stored field
    // would change the record under the calculation.
    if (State() == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->Required && buffer == nullptr) DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
    if (field->ReadOnly && State() != dsSetKey && State() != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
    field->Validate(buffer);
    if (buffer == nullptr && dynamic_cast<TBlobField*>(field) != nullptr) {
      // A blob's value lives in the blob cache, not in the record: emptying it there is what
      // the post writes back.
      SetBlobData(field, {});
      return;
    }
    // The engine computes these columns, so no value is put into the record, but the change is
    // still announced.
    if (field->FieldKind() != fkInternalCalc) {
      try {
        EncodeFieldValue(field, buffer, record);
      } catch (rtl::Exception& error) {
        if (!OnWriteFieldError) throw;
        // A handler that leaves the action alone lets the error go on; daAbort ends the operation
        // through Abort.
        TDataAction action = daFail;
        OnWriteFieldError(this, field, error, action);
        if (action == daFail) throw;
        if (action == daAbort) rtl::Abort();
        // daRetry: go on without the value.
      }
    }
  }
  NotifyFieldChange(field);
}

void TDozDataSet::WriteFieldData(TField* field, const uint8_t* buffer, TRecordBuffer record) {
  EncodeFieldValue(field, buffer, record);
}

bool TDozDataSet::ReadFieldData(TField* field, TRecordBuffer record, TRecordBuffer buffer) {
  return DecodeFieldValue(field, buffer, record);
}

void TDozDataSet::WriteRecord() {
  // The row image goes first, because it carries the buffer's blob references; the blob and
  // relation values set afterwards act on that row.
  doz::DozTableSetRecord(FTableHdl, ActiveBuffer().data(), FRecordSize);
  if (FStoredAsWritten) return;  // no blob or relation column: nothing more to write
  WriteBlobs();
  WriteRelationFields();
}

void TDozDataSet::InternalInsert() {
  int32_t result;
  if (FCopyBaseRecordNo > 0) {
    doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(FCopyBaseRecordNo));
    result = doz::DozTableAppendDuplicate(FTableHdl);
  } else {
    result = doz::DozTableAppend(FTableHdl);
  }
  if (result < 0) RaiseDozErrorFmt(SessionHandle(), u"Inserting record into dataset %s", {Name()},
                                   static_cast<int16_t>(result));
  TRecordBuffer buffer = ActiveBuffer();
  // Reads the new row back so that the buffer shows what the engine preset, or the copied values
  // after AppendCopy.
  doz::DozTableGetRecord(FTableHdl, buffer.data(), FRecordSize);
  uint8_t* info = buffer.data() + FRecInfoOfs;
  WriteInt32At(info + kRecInfoSequenceNo, 0);
  // Record number 0 marks the row as not stored yet; RecordMoved and InternalCancel go by this
  // number.
  WriteInt32At(info + kRecInfoBookmark, 0);
  info[kRecInfoDeleted] = 0;
  GetCalcFields(buffer);
}

void TDozDataSet::AppendCopy() {
  FCopyBaseRecordNo = doz::DozTableGetRecNo(FTableHdl);
  try {
    Append();
  } catch (...) {
    // Reset on both ways out, or the next ordinary insert would copy the same record again.
    FCopyBaseRecordNo = 0;
    throw;
  }
  FCopyBaseRecordNo = 0;
  // The copy counts as changed although no field was set in it.
  SetModified(true);
}

bool TDozDataSet::RowsAppendAsWritten() {
  if (!FStoredAsWritten || !PostedRowStaysCurrent() || !ControlsDisabled() || CalcFieldsSize() != 0 ||
      FCopyBaseRecordNo > 0)
    return false;
  // The short way raises none of these events, so a single handler forces the ordinary insert and
  // post for each row.
  if (BeforeInsert || AfterInsert || OnNewRecord || BeforePost || AfterPost || BeforeScroll || AfterScroll ||
      OnCalcFields || OnPostError)
    return false;
  for (int i = 0; i < FieldCount(); ++i) {
    const TField* field = Fields(i);
    // Field handlers and the check for required values also belong to the ordinary way, and a
    // field that is no plain data field has no place in a bare row image.
    if (field->OnChange || field->OnValidate || field->Required || field->FieldKind() != fkData) return false;
  }
  return true;
}

void TDozDataSet::AppendRows(int32_t count, const std::function<void(int32_t row)>& fill) {
  if (count <= 0) return;
  if (!RowsAppendAsWritten()) {
    for (int32_t row = 0; row < count; ++row) {
      Insert();
      // The callback sets the fields of one row in either way; here they go into the insert
      // buffer, below into the row image.
      fill(row);
      Post();
    }
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  // What a new row presets: the same for every row of a table whose rows are stored as written
  // (no auto-numbered or computed column).
  if (const int32_t result = doz::DozTableAppend(FTableHdl); result < 0)
    RaiseDozErrorFmt(SessionHandle(), u"Inserting record into dataset %s", {Name()}, static_cast<int16_t>(result));
  // One row is appended and cancelled only to learn the preset values; each new image starts as a
  // copy of them, so fields the callback leaves alone keep their presets.
  std::vector<uint8_t> preset(FRecordSize);
  doz::DozTableGetRecord(FTableHdl, preset.data(), FRecordSize);
  doz::DozTableAppendCancel(FTableHdl);
  // Rows go to the engine a few thousand at a time: their images need little memory.
  constexpr int32_t kRowsAtOnce = 4096;
  std::vector<uint8_t> rows;
  // Ends the row mode and refills the buffers from the table. It runs after an error too, because
  // batches sent before it are not taken back here.
  const auto reposition = [this] {
    FAppendedRow = {};
    FFilteredRecordCount = -1;
    FOutOfTableState = ootNone;
    SetModified(false);
    CursorPosChanged();
    Resync({});
  };
  try {
    for (int32_t first = 0; first < count; first += kRowsAtOnce) {
      // 10000 rows go in batches of 4096, 4096 and 1808; the callback still sees rows 0 to 9999.
      const int32_t n = std::min(kRowsAtOnce, count - first);
      rows.resize(static_cast<size_t>(n) * FRecordSize);
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* row = rows.data() + static_cast<size_t>(i) * FRecordSize;
        std::memcpy(row, preset.data(), FRecordSize);
        // From here SetFieldData writes into this row. The span points into the batch, so it is
        // cleared before the batch is sent.
        FAppendedRow = TRecordBuffer(row, FRecordSize);
        fill(first + i);
      }
      FAppendedRow = {};
      const int32_t appended =
          doz::DozTableAppendRecords(FTableHdl, rows.data(), n, static_cast<int32_t>(FRecordSize));
      if (appended < 0)
        CheckResult(appended, rtl::Format(u"Appending record to dataset %s", {Name()}));
    }
  } catch (...) {
    reposition();
    throw;
  }
  reposition();
}

void TDozDataSet::InternalEdit() {
  TRecordBuffer buffer = ActiveBuffer();
  if (BufferDeleted(buffer)) DatabaseError(SDozRecordDeleted, this);
  // The cursor may stand elsewhere, and the engine edits the record it stands on.
  doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(BufferRecNo(buffer)));
  CheckResult(doz::DozTableEdit(FTableHdl), u"Entering record");
  try {
    // Reads the record again once the edit is open, so that changes start from the stored values
    // and not from an older copy in the buffer.
    GetRecord(buffer, gmCurrent, true);
  } catch (...) {
    doz::DozTableEditCancel(FTableHdl);  // no record lock stays behind a refused edit
    throw;
  }
}

void TDozDataSet::InternalPost() {
  TDataSet::InternalPost();
  FFilteredRecordCount = -1;
  FPostedRowKept = false;
  // The message is formed only for a refusal: posts come by the ten thousand in a statistics run.
  const auto check = [this](int32_t code) {
    if (code < 0)
      CheckResult(code, rtl::Format(State() == dsEdit ? u"Writing record to dataset %s"
                                                      : u"Appending record to dataset %s", {Name()}));
  };
  if (State() == dsEdit) {
    // Other reads may have moved the cursor since the edit began; without this step the buffer
    // would go to another record.
    check(doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(BufferRecNo(ActiveBuffer()))));
    WriteRecord();
    check(doz::DozTableEditConfirm(FTableHdl));
  } else {
    WriteRecord();
    check(doz::DozTableAppendConfirm(FTableHdl));
    FOutOfTableState = ootNone;
    // Only after the confirmation does the row have the record number that KeepPostedRow stores
    // with its copy.
    KeepPostedRow();
  }
}

void TDozDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  CheckResult(doz::DozTableAppend(FTableHdl), u"Adding record");
  // The whole-row write below would replace the number the engine gave the new record, so it is
  // saved here and set again afterwards.
  const int32_t recordId = doz::DozTableGetAutoNo(FTableHdl);
  doz::DozTableSetRecord(FTableHdl, buffer.data(), FRecordSize);
  doz::DozTableSetAutoNo(FTableHdl, recordId);
  FFilteredRecordCount = -1;
  CheckResult(doz::DozTableAppendConfirm(FTableHdl), u"Adding record");
  FOutOfTableState = ootNone;
}

void TDozDataSet::InternalCancel() {
  if (State() == dsEdit) {
    CheckResult(doz::DozTableEditCancel(FTableHdl), u"Cancelling record");
    return;
  }
  if (State() != dsInsert) return;
  TRecordBuffer buffer = ActiveBuffer();
  doz::DozTableSetRecord(FTableHdl, buffer.data(), FRecordSize);
  CheckResult(doz::DozTableAppendCancel(FTableHdl), u"Cancelling Record");
  FFilteredRecordCount = -1;
  FOutOfTableState = ootNone;
  const TBookmarkFlag flag = GetBookmarkFlag(buffer);
  const int32_t recNo = BufferRecNo(buffer);
  // Returns to the record named in the buffer. InternalInsert leaves 0 there, so a cancelled
  // insert goes to the last record, and to the end state if the table has none.
  if (flag != bfBOF && flag != bfEOF && recNo != 0)
    doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(recNo));
  else if (doz::DozTableLast(FTableHdl) < 0)
    FOutOfTableState = ootEOT;
}

void TDozDataSet::InternalDelete() {
  if (!FCanModify) DatabaseError(SDataSetReadOnly, this);
  if (BufferDeleted(ActiveBuffer())) DatabaseError(SDozRecordDeleted, this);
  // An open edit is given up first, so that the engine does not delete a record it still holds for
  // editing.
  if (State() == dsEdit) doz::DozTableEditCancel(FTableHdl);
  CheckResult(doz::DozTableDeleteRecord(FTableHdl), u"Deleting record");
  FFilteredRecordCount = -1;
  // After the last remaining row is gone there is no record to stand on, which the next read has
  // to know.
  if (doz::DozTableGetRowCount(FTableHdl) == 0) FOutOfTableState = ootEOT;
}

void TDozDataSet::InternalRefresh() {
  FFilteredRecordCount = -1;
  doz::DozTableRefresh(FTableHdl, true);
}

void TDozDataSet::BeginStoredProcedure() {
  CheckActive();
  TRecordBuffer buffer = StateRecordBuffer();
  // Engine code that runs next sees the cursor's row, so the cursor is moved to the record shown
  // and pending edits are written into the engine's row. They are not confirmed here: the post or
  // cancel still follows.
  if (!buffer.empty()) PositionOnRecordNo(BufferRecNo(buffer));
  if (State() == dsEdit || State() == dsInsert) WriteRecord();
}

void TDozDataSet::RecordMoved(int32_t deletedRecNo, int32_t movedRecNo) {
  // Handles a deletion whose gap was filled by another record. With deletedRecNo 3 and movedRecNo
  // 10, buffers of record 3 are marked deleted and those of record 10 become record 3.
  const bool sequenced = IsSequenced();
  for (int i = 0; i <= BufferCount(); ++i) {
    TRecordBuffer buffer = Buffers(i);
    if (buffer.size() < FRecBufSize) continue;
    const int32_t recNo = BufferRecNo(buffer);
    if (recNo == deletedRecNo) {
      buffer[static_cast<size_t>(FRecInfoOfs + kRecInfoDeleted)] = 1;
    } else if (recNo == movedRecNo) {
      WriteInt32At(buffer.data() + FRecInfoOfs + kRecInfoBookmark, deletedRecNo);
      // Without engine sequence numbers the record number stands in for them, so it must follow
      // the move.
      if (!sequenced) SetBufferSequenceNo(buffer, deletedRecNo);
    }
  }
  FFilteredRecordCount = -1;
}

void TDozDataSet::RefreshAfterChange() {
  // The cursor is set on the active record first, as Resync rebuilds the buffers around the
  // cursor.
  UpdateCursorPos();
  Resync({});
}

// ======== key state ========

void TDozDataSet::SetKeyBuffer(TKeyIndex keyIndex, bool clear) {
  CheckBrowseMode();
  FCurrentKeyIndex = keyIndex;
  std::vector<uint8_t>& key = FKeyBuffers[keyIndex];
  // With clear off, values from an earlier search under this index stay, so a key can be changed
  // in part. A buffer too short for the current layout starts again with zeros.
  if (key.size() < FRecBufSize) key.assign(FRecBufSize, 0);
  if (clear) ClearRecordBuffer(key);
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

// ======== filters ========

void TDozDataSet::ApplyFilter(const String& text, const String& wordFilter, TFilterOptions options) {
  // Partial comparison is on unless the option forbids it. The non-incremental method without
  // options gives 0x41 | 0x20 = 0x61; with both options it gives 0x41 | 0x10 = 0x51.
  uint16_t flags = FilterMethod == tfeIncremental ? 0x4F : 0x41;
  if (options.Contains(foCaseInsensitive)) flags |= 0x10;
  if (!options.Contains(foNoPartialCompare)) flags |= 0x20;
  if (Filtered() && (!Filter().empty() || !FWordFilter.empty())) doz::DozTableActivateFilter(FTableHdl, false);
  const int16_t result = doz::DozTableSetSQLFilter(FTableHdl, text.c_str(), static_cast<int16_t>(flags), true);
  if (Filtered() && (!text.empty() || !wordFilter.empty())) doz::DozTableActivateFilter(FTableHdl, true);
  // Checked only after the switching above, so a refused text still raises, and FFilterUpdated is
  // not set for it.
  CheckResult(result, u"Setting filter");
  FFilterUpdated = true;
}

void TDozDataSet::OpenFilter() {
  // A filter switched off that the cursor refuses (a text the filter dialog was refused with,
  // and kept) never stops the table from opening: it is refused again when it is switched on.
  if (Filtered()) return UpdateFilter();
  try {
    UpdateFilter();
  } catch (const rtl::Exception&) {
    FFilterUpdated = false;
  }
}

void TDozDataSet::UpdateFilter() {
  // Does nothing if the cursor already has the present filter; the setters clear the flag when a
  // change was not passed on at once.
  if (!FFilterUpdated) ApplyFilter(Filter(), FWordFilter, FilterOptions());
}

void TDozDataSet::SetFilterText(const String& value) {
  if (Active()) CheckBrowseMode();
  if (value != Filter()) {
    if (Active() && Filtered())
      ApplyFilter(value, FWordFilter, FilterOptions());
    else
      FFilterUpdated = false;
  }
  TDataSet::SetFilterText(value);
  if (Active() && Filtered()) First();
}

void TDozDataSet::SetWordFilter(const String& value) {
  if (Active()) CheckBrowseMode();
  if (value != FWordFilter) {
    if (Active() && Filtered())
      ApplyFilter(Filter(), value, FilterOptions());
    else
      FFilterUpdated = false;
  }
  FWordFilter = value;
  if (Active() && Filtered()) First();
}

void TDozDataSet::SetFilterOptions(TFilterOptions options) {
  // Works like SetFilterText: a pending edit is settled first, and the options are stored only
  // after the engine has accepted them.
  if (Active()) CheckBrowseMode();
  if (!(options == FilterOptions())) {
    if (Active() && Filtered())
      ApplyFilter(Filter(), FWordFilter, options);
    else
      FFilterUpdated = false;
  }
  TDataSet::SetFilterOptions(options);
  if (Active() && Filtered()) First();
}

void TDozDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value == Filtered()) return;
  if (value) {
    FFilteredRecordCount = -1;
    // The filter may have been changed while it was switched off, so it is handed over before it
    // is activated. If it is refused, Filtered() remains false.
    UpdateFilter();
  }
  doz::DozTableActivateFilter(FTableHdl, value);
  TDataSet::SetFiltered(value);  // stores the value and moves to the first record
}

void TDozDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  // The count was made with the old handler and must be taken again with the new one.
  if (Active() && Filtered()) FFilteredRecordCount = -1;
  TDataSet::SetOnFilterRecord(std::move(handler));
}

// ======== helpers ========

String TDozDataSet::BuildIndexSpec(const String& fields, TIndexOptions options, const String& descFields) {
  // An expression is only put in parentheses; the list of descending fields does not apply to it.
  if (options.Contains(ixExpression)) return rtl::Format(u"(%s)", {fields});
  rtl::TStringList items, descending;
  doz::SplitQuotedString(fields, u';', u'"', items);
  doz::SplitQuotedString(descFields, u';', u'\0', descending);
  String spec;
  for (int i = 0; i < items.Count(); ++i) {
    bool down = false;
    // Names are compared without regard to case, and the spelling from the field list is kept:
    // "Name;City" with descending "city" gives ${Name},-${City}.
    for (int d = 0; d < descending.Count() && !down; ++d) down = rtl::AnsiSameText(descending[d], items[i]);
    if (i > 0) spec += u',';
    spec += (down ? u"-${" : u"${") + items[i] + u"}";
  }
  return spec;
}

}  // namespace components
