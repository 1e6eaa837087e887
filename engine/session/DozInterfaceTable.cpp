// DozInterfaceTable: the flat interface's table (cursor) functions (see DozInterface.h).
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/session/DozInterfaceWalk.h"
#include "engine/storage/DozBaseTable.h"

namespace doz {

TDozSortDef* OpenIndexDef(TDozRelation& Relation, TDozIndexNo IndexNo);  // DozCursor.cpp

namespace {

// Whether a record buffer given with its size can hold the cursor's record: not null, and not
// smaller than the record when the caller states a size (0 states none).
bool HoldsRecord(TDozCursor& C, const void* Buffer, int32_t Size) {
  return Buffer != nullptr && (Size <= 0 || Size >= C.GetRecordSize());
}

bool IsEditing(TDozCursor& C) { return C.Accessor().EditState() != esBrowse; }

TDozServices& ServicesOf(TDozCursor& C) { return C.Session().Services(); }

// DozTableGetRecord on a local cursor.
int16_t ReadCursorRecord(TDozCursor& C, void* Buffer, int32_t BufSize) {
  // The accessor's buffer size is the relation's record size without asking the relation (a
  // walk reads a record per step).
  if (Buffer == nullptr || (BufSize > 0 && BufSize < C.Accessor().RecordBufferSize())) return -103;
  try {
    return C.GetRecord(static_cast<uint8_t*>(Buffer));
  } catch (const EDozEngine& E) {
    ServicesOf(C).SetLastError(E);
    return -100;
  }
}

// The key of a 32-bit value in an index over one integer column: {RecordNo, Value}.
void IntegerKey(TDozRelation& Rel, TDozIndexNo IndexNo, int32_t Value, int32_t RecordNo,
                TDozLongIndexInfo& Key) {
  Key = TDozLongIndexInfo{};
  Rel.StringToIndex(IndexNo, IntToStr(Value), RecordNo, u',', Key);
  Key.DateiVerweis = RecordNo;
}

}  // namespace

// ======== handles ========

int16_t DozTableCreate(int16_t RltnHdl, const char16_t* Name) {
  switch (ClassifyRltnHdl(RltnHdl)) {
    case hcInvalid:
      return -17;
    case hcRemote:
      return RemoteSessionOf(TRelationList::GetSessionHandle(RltnHdl))
          .DozTableCreate(RltnHdl, Name);
    case hcLocal:
      break;
  }
  TDozLocalSession& Session = LocalSessionOf(TRelationList::GetSessionHandle(RltnHdl));
  const TDozRltnIdx RltnIdx = TRelationList::GetRltnIdx(RltnHdl);
  TdwCriticalSectionGuard Guard(CursorHandleLock());
  const int16_t Slot = FirstFreeCursorSlot();
  if (Slot == 0) return -2;
  auto Cursor = std::make_unique<TDozCursor>(Slot, Session, RltnIdx, ApiString(Name));
  TDozCursor& Opened = *Cursor;
  const int16_t Hdl = TDozCursor::RegisterHandle(Cursor);
  try {
    Opened.Open();
  } catch (...) {
    // A cursor that could not be opened holds no slot.
    FreeCursorSlot(Hdl);
    throw;
  }
  return Hdl;
}

int16_t DozTableDelete(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableDelete(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    const bool Temporary = C.Relation().Temporary;
    TDozCatalog& Catalog = C.Catalog();
    C.Close();
    FreeCursorSlot(TableHdl);
    if (Temporary) Catalog.CloseUnneededTables(true, false);
    return 0;
  });
}

// ======== navigation ========

int32_t DozTableFirst(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableFirst(TableHdl); };
  return DispatchTable<int32_t>(TableHdl, Remote, [](TDozCursor& C) { return C.First(); });
}

int32_t DozTableLast(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableLast(TableHdl); };
  return DispatchTable<int32_t>(TableHdl, Remote, [](TDozCursor& C) { return C.Last(); });
}

int32_t DozTableMoveBy(int16_t TableHdl, int32_t Delta) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableMoveBy(TableHdl, Delta); };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) { return C.MoveBy(Delta); });
}

int32_t DozTableGetRecNo(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetRecNo(TableHdl); };
  return DispatchTable<int32_t>(TableHdl, Remote, [](TDozCursor& C) { return C.RecordNo(); });
}

int32_t DozTableSetRecNo(int16_t TableHdl, uint32_t RecNo) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableSetRecNo(TableHdl, RecNo); };
  return DispatchTable<int32_t>(
      TableHdl, Remote, [&](TDozCursor& C) { return C.SetRecordNo(static_cast<int32_t>(RecNo)); });
}

int32_t DozTableGetSequenceNo(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetSequenceNo(TableHdl); };
  return DispatchTable<int32_t>(TableHdl, Remote, [](TDozCursor& C) { return C.GetSequenceNo(); });
}

int32_t DozTableSetSequenceNo(int16_t TableHdl, uint32_t SequenceNo) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetSequenceNo(TableHdl, SequenceNo);
  };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return C.SetSequenceNo(static_cast<int32_t>(SequenceNo));
  });
}

int16_t DozTableIsSequenced(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableIsSequenced(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [](TDozCursor& C) { return C.IsSequenced() ? 1 : 0; });
}

int32_t DozTableGetRowCount(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetRowCount(TableHdl); };
  return DispatchTable<int32_t>(TableHdl, Remote, [](TDozCursor& C) { return C.RowCount(); });
}

// ======== records ========

int16_t DozTableGetRecord(int16_t TableHdl, void* Buffer, int32_t BufSize) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetRecord(TableHdl, Buffer, BufSize);
  };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return ReadCursorRecord(C, Buffer, BufSize); });
}

int32_t DozTableFetchRecord(int16_t TableHdl, int32_t Delta, bool Restart, void* Buffer,
                            int32_t BufSize, int32_t& RecNo, int16_t& ReadResult) {
  ReadResult = 0;
  const auto Remote = [&](TDozRemoteSession& Rs) -> int32_t {
    const int32_t Moved = !Restart || Delta == 0 ? Rs.DozTableMoveBy(TableHdl, Delta)
                          : Delta > 0            ? Rs.DozTableFirst(TableHdl)
                                                 : Rs.DozTableLast(TableHdl);
    if (Moved < 0 || Buffer == nullptr) return Moved;
    ReadResult = Rs.DozTableGetRecord(TableHdl, Buffer, BufSize);
    RecNo = Rs.DozTableGetRecNo(TableHdl);
    return Moved;
  };
  const auto Local = [&](TDozCursor& C) {
    const int32_t Moved = !Restart || Delta == 0 ? C.MoveBy(Delta)
                          : Delta > 0            ? C.First()
                                                 : C.Last();
    if (Moved < 0 || Buffer == nullptr) return Moved;
    ReadResult = ReadCursorRecord(C, Buffer, BufSize);
    RecNo = C.RecordNo();
    return Moved;
  };
  // A local handle (every step of a dataset's walk) finds its cursor once.
  if (TDozCursor* C = GetCursor(TableHdl)) return Local(*C);
  return DispatchTable<int32_t>(TableHdl, Remote, Local);
}

int16_t DozTableSetRecord(int16_t TableHdl, const void* Buffer, int32_t BufSize) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetRecord(TableHdl, Buffer, BufSize);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (!HoldsRecord(C, Buffer, BufSize)) return -103;
    // Outside append and edit the buffer would stand for the stored record without being it.
    if (!IsEditing(C)) return -57;
    return C.SetRecord(static_cast<const uint8_t*>(Buffer));
  });
}

int16_t DozTableGetRecordSize(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetRecordSize(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.GetRecordSize(); });
}

// ======== editing ========

int16_t DozTableAppend(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableAppend(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return C.PrimHdl() != 0 ? DozTableAppendLinked(TableHdl, C.PrimHdl()) : C.Append();
  });
}

int16_t DozTableAppendLinked(int16_t TableHdl, int16_t PrimaryHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableAppendLinked(TableHdl, PrimaryHdl);
  };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return C.AppendLinked(PrimaryHdl); });
}

int16_t DozTableAppendDuplicate(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableAppendDuplicate(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [](TDozCursor& C) { return C.AppendDuplicate(); });
}

int16_t DozTableAppendConfirm(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableAppendConfirm(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.AppendConfirm(); });
}

int16_t TDozAppendRunGuard::Begin(TDozRelation& Relation) {
  auto* Base = dynamic_cast<TDozBaseTable*>(&Relation);
  if (Table != nullptr || Base == nullptr) return 0;
  if (const int16_t Begun = Base->BeginAppendRun(); Begun < 0) return Begun;
  Table = Base;
  return 0;
}

int16_t TDozAppendRunGuard::End() {
  TDozBaseTable* Open = std::exchange(Table, nullptr);
  return Open != nullptr ? Open->EndAppendRun() : 0;
}

int32_t DozTableAppendRecords(int16_t TableHdl, const void* Records, int32_t Count, int32_t RecordSize) {
  const auto* Bytes = static_cast<const uint8_t*>(Records);
  const auto Row = [&](int32_t I) { return Bytes + static_cast<size_t>(I) * static_cast<size_t>(RecordSize); };
  const auto Remote = [&](TDozRemoteSession& Rs) -> int32_t {
    for (int32_t I = 0; I < Count; ++I) {
      if (const int16_t R = Rs.DozTableAppend(TableHdl); R < 0) return R;
      if (const int16_t R = Rs.DozTableSetRecord(TableHdl, Row(I), RecordSize); R < 0) {
        Rs.DozTableAppendCancel(TableHdl);
        return R;
      }
      if (const int16_t R = Rs.DozTableAppendConfirm(TableHdl); R < 0) return R;
    }
    return Count;
  };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) -> int32_t {
    if (Count <= 0) return 0;
    if (!HoldsRecord(C, Records, RecordSize)) return -103;
    // One run of appends: the table's upgrade and write locks are taken once for all the rows,
    // and the run ends however the loop does.
    // A run refused leaves each append to take its locks.
    TDozAppendRunGuard Run;
    Run.Begin(C.Relation());
    for (int32_t I = 0; I < Count; ++I) {
      // Each row replaces the new record whole: an unlinked append leaves out a preset that
      // would only fill the buffer.
      if (const int16_t R = C.PrimHdl() != 0 ? C.AppendLinked(C.PrimHdl()) : C.AppendWholeRecord(); R < 0)
        return R;
      if (const int16_t R = C.SetRecord(Row(I)); R < 0) {
        C.AppendCancel();
        return R;
      }
      if (const int16_t R = C.AppendConfirm(); R < 0) {
        C.AppendCancel();
        return R;
      }
    }
    if (const int16_t Ended = Run.End(); Ended < 0) return -25;
    return Count;
  });
}

int16_t DozTableAppendCancel(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableAppendCancel(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.AppendCancel(); });
}

int16_t DozTableEdit(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableEdit(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.Edit(); });
}

int16_t DozTableEditConfirm(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableEditConfirm(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.EditConfirm(); });
}

int16_t DozTableEditCancel(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableEditCancel(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.EditCancel(); });
}

int16_t DozTableDeleteRecord(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableDeleteRecord(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.DeleteRecord(); });
}

int16_t DozTableRefresh(int16_t TableHdl, bool CheckNet) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableRefresh(TableHdl, CheckNet); };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return C.Refresh(CheckNet); });
}

int16_t DozTableCanModify(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableCanModify(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [](TDozCursor& C) { return C.CanModify() ? 1 : 0; });
}

int16_t DozTableEmpty(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableEmpty(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) -> int16_t {
    if (!C.CanModify()) return -30;
    const int32_t R = C.Relation().ClearDat();
    if (R < 0) {
      ServicesOf(C).SetLastError(static_cast<int16_t>(-R), {C.Relation().Name()});
      return -100;
    }
    return 0;
  });
}

int16_t DozTableBeginAppendFill(int16_t TableHdl) {
  return DispatchTable<int16_t>(TableHdl, [](TDozRemoteSession&) { return int16_t{0}; },
                                [](TDozCursor& C) -> int16_t {
                                  if (auto* Table = dynamic_cast<TDozBaseTable*>(&C.Relation()))
                                    Table->BeginAppendFill();
                                  return 0;
                                });
}

int16_t DozTableEndAppendFill(int16_t TableHdl) {
  return DispatchTable<int16_t>(TableHdl, [](TDozRemoteSession&) { return int16_t{0}; },
                                [](TDozCursor& C) -> int16_t {
                                  auto* Table = dynamic_cast<TDozBaseTable*>(&C.Relation());
                                  return Table != nullptr && Table->EndAppendFill() < 0 ? -100 : 0;
                                });
}

// ======== fields and relation ========

int16_t DozTableGetNumFields(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetNumFields(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.GetCountFields(); });
}

int16_t DozTableGetFieldSpec(int16_t TableHdl, int16_t FieldNo, TDozFieldSpec& Spec) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetFieldSpec(TableHdl, FieldNo, Spec);
  };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return C.GetFieldSpec(FieldNo, Spec); });
}

int16_t DozTableGetDataType(int16_t TableHdl, int16_t FieldNo) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetDataType(TableHdl, FieldNo);
  };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return C.GetDataType(FieldNo); });
}

int16_t DozTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, const char16_t* Text) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetEnumValue(TableHdl, FieldNo, Text);
  };
  return DispatchTable<int16_t>(
      TableHdl, Remote, [&](TDozCursor& C) { return C.GetEnumValue(FieldNo, ApiString(Text)); });
}

int16_t DozTableGetFieldNo(int16_t TableHdl, const char16_t* Name) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetFieldNo(TableHdl, Name); };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    const String N = ApiString(Name);
    if (N.find(u'.') != String::npos) return 0;
    const int16_t F = C.Relation().FindColumn(N, true);
    return F > 0 ? F : 0;
  });
}

int16_t DozTableGetRltnHdl(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetRltnHdl(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.DFNo(); });
}

int16_t DozTableGetRltnName(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen, bool FullName) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetRltnName(TableHdl, Buffer, MaxLen, FullName);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    CopyApiText(FullName ? C.Relation().FullName() : C.Relation().Name(), Buffer, MaxLen);
    return 0;
  });
}

int16_t DozTableGetRltnVersion(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetRltnVersion(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [](TDozCursor& C) { return C.Relation().Level(); });
}

int16_t DozTableGetUsage(int16_t TableHdl, flat::TDozTableUsage& Usage) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetUsage(TableHdl, Usage); };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    auto* Table = dynamic_cast<TDozBaseTable*>(&C.Relation());
    if (Table == nullptr) return -17;
    TDozTableUsage Live;
    const int16_t R = Table->GetUsage(Live);
    std::memset(&Usage, 0, sizeof(Usage));
    Usage.ItemCount = Live.ItemCount;
    Usage.UserCount = Live.UserCount;
    Usage.ReadCount = Live.ReadCount;
    Usage.UpgradeCount = Live.UpgradeCount;
    Usage.WriteCount = Live.WriteCount;
    Usage.WaitCount = Live.WaitCount;
    Usage.WaitWriteCount = Live.WaitWriteCount;
    Usage.UpdateCount = Live.UpdateCount;
    const size_t Users = std::min<size_t>(Live.UserInfo.size(), flat::kTableUsageUsers);
    for (size_t I = 0; I < Users; ++I) {
      const TDozUserInfo& From = Live.UserInfo[I];
      flat::TDozTableUserInfo& To = Usage.UserInfo[I];
      const size_t Len = std::min<size_t>(From.UserName.size(), 255);
      To.UserName[0] = static_cast<uint8_t>(Len);
      std::memcpy(To.UserName + 1, From.UserName.data(), Len);
      To.SessionNo = From.SessionNo;
      To.Active = From.Active;
      To.LockKind = From.LockKind;
      To.Reserved = 0;
      To.EditRecNo = From.EditRecNo;
    }
    return R;
  });
}

// ======== access path, order and range ========

int16_t DozTableGetAccess(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetAccess(TableHdl, Buffer, MaxLen);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    TDozAccessor& A = C.Accessor();
    switch (A.AccessType()) {
      case tatRecordNo:
        CopyApiText(u"Nummer", Buffer, MaxLen);
        break;
      case tatBookmarks:
        CopyApiText(u"Markierung", Buffer, MaxLen);
        break;
      case tatIndex:
        if (TDozIndexFile* Index = C.Relation().GetIndexFile(A.CurrentIndexNo()))
          CopyApiText(Index->Name(), Buffer, MaxLen);
        break;
      default:
        break;
    }
    return 0;
  });
}

int16_t DozTableSetIndex(int16_t TableHdl, const char16_t* IndexName, bool Reverse) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetIndex(TableHdl, IndexName, Reverse);
  };
  return DispatchTable<int16_t>(
      TableHdl, Remote, [&](TDozCursor& C) { return C.SetIndex(ApiString(IndexName), Reverse); });
}

int16_t DozTableSetSortOrder(int16_t TableHdl, const char16_t* SortOrder) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetSortOrder(TableHdl, SortOrder);
  };
  return DispatchTable<int16_t>(
      TableHdl, Remote, [&](TDozCursor& C) { return C.SetSortOrder(ApiString(SortOrder)); });
}

int16_t DozTableSetRange(int16_t TableHdl, const void* RangeLower, const void* RangeUpper,
                         int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetRange(TableHdl, RangeLower, RangeUpper, BufferSize, FieldCountStart,
                               FieldCountEnd);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (!HoldsRecord(C, RangeLower, BufferSize) || !HoldsRecord(C, RangeUpper, BufferSize)) return -103;
    return C.SetUserRange(static_cast<const uint8_t*>(RangeLower),
                          static_cast<const uint8_t*>(RangeUpper), FieldCountStart, FieldCountEnd);
  });
}

int16_t DozTableClearRange(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableClearRange(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) -> int16_t {
    C.ClearUserRange();
    return 0;
  });
}

int32_t DozTableLocateRec2(int16_t TableHdl, const char16_t* IndexName, const void* KeyRecord,
                           int32_t KeyFieldCount, bool& Exact) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableLocateRec2(TableHdl, IndexName, KeyRecord, KeyFieldCount, Exact);
  };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) -> int32_t {
    if (KeyRecord == nullptr) return -103;
    // Moving would leave the pending append or edit behind (its post would then fail).
    if (IsEditing(C)) return -19;
    TDozRelation& Rel = C.Relation();
    const int16_t IndexNo = C.IndexNoOfName(IndexName);
    if (IndexNo < 0) return -16;
    TDozSortDef* Def = C.Accessor().OpenIndexDef(static_cast<TDozIndexNo>(IndexNo));
    if (Def == nullptr) return -16;
    const int32_t Levels = std::min<int32_t>(KeyFieldCount, Def->LevelCount);
    TDozLongIndexInfo* Key = Rel.GetIndexWorkInfo(IndexNo, 0);
    if (Key == nullptr) return -16;
    Rel.CalcIndexInfo(static_cast<const uint8_t*>(KeyRecord), *Def, 0, *Key);
    return C.Accessor().LocateRecord2(static_cast<TDozIndexNo>(IndexNo), *Key, Levels, Exact);
  });
}

int16_t DozTableCompareBookmarks(int16_t TableHdl, const char16_t* IndexName, int32_t RecNo1,
                                 int32_t RecNo2) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableCompareBookmarks(TableHdl, IndexName, RecNo1, RecNo2);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    TDozAccessor& A = C.Accessor();
    const auto Order = [](bool FirstLess, bool SecondLess) -> int16_t {
      return FirstLess ? 0 : (SecondLess ? 2 : 1);
    };
    switch (A.AccessType()) {
      case tatRecordNo:
        return Order(RecNo1 < RecNo2, RecNo2 < RecNo1);
      case tatBookmarks: {
        const int32_t P1 = A.Bookmarks().FindSequence(RecNo1);
        const int32_t P2 = A.Bookmarks().FindSequence(RecNo2);
        if (P1 < 0 || P2 < 0) return -11;
        return Order(P1 < P2, P2 < P1);
      }
      case tatIndex:
        break;
      default:
        return -16;
    }
    TDozRelation& Rel = C.Relation();
    const String Name = ApiString(IndexName);
    const int16_t IndexNo = Name.empty() ? A.CurrentIndexNo() : Rel.GetIndexNo(Name);
    TDozSortDef* Def = IndexNo < 0 ? nullptr : OpenIndexDef(Rel, static_cast<TDozIndexNo>(IndexNo));
    if (Def == nullptr) return -16;
    const int32_t Kept = A.RecordNo();
    // A record that cannot be reached has no place in the order: -11 (not a made-up order).
    int16_t Result = -11;
    TDozLongIndexInfo Key1, Key2;
    if (A.GotoRecord(RecNo1) >= 0 && A.GetRecordPtr() != nullptr &&
        Rel.CalcIndexInfo(A.GetRecordPtr(), *Def, RecNo1, Key1) >= 0 && A.GotoRecord(RecNo2) >= 0 &&
        A.GetRecordPtr() != nullptr && Rel.CalcIndexInfo(A.GetRecordPtr(), *Def, RecNo2, Key2) >= 0) {
      bool Unique = true;
      const bool Less12 = Rel.IndexLess(Key1, Key2, 0, Unique, *Def);
      const bool Less21 = Rel.IndexLess(Key2, Key1, 0, Unique, *Def);
      Result = Order(Less12, Less21);
    }
    if (Kept > 0)
      A.GotoRecord(Kept);
    else
      A.ToBoT();
    return Result;
  });
}

// ======== marks ========

// AddMark and RemoveMark catch engine exceptions; their remote forms send nothing and give 0.
template <typename TMarkOp>
static int16_t MarkOperation(int16_t TableHdl, TMarkOp&& Op) {
  const auto Remote = [](TDozRemoteSession&) { return 0; };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    try {
      Op(C);
      return 0;
    } catch (const EDozEngine& E) {
      ServicesOf(C).SetLastError(E);
      return -100;
    }
  });
}

int16_t DozTableAddMark(int16_t TableHdl, int32_t RecNo) {
  return MarkOperation(TableHdl, [&](TDozCursor& C) { C.AddMark(RecNo); });
}

int16_t DozTableRemoveMark(int16_t TableHdl, int32_t RecNo) {
  return MarkOperation(TableHdl, [&](TDozCursor& C) { C.RemoveMark(RecNo); });
}

int16_t DozTableIsMarked(int16_t TableHdl, int32_t RecNo) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableIsMarked(TableHdl, RecNo); };
  return DispatchTable<int16_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return C.IsMarked(RecNo) ? 1 : 0; });
}

int16_t DozTableUnmark(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableUnmark(TableHdl); };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor& C) { return C.Unmark(); });
}

int32_t DozTableGotoMark(int16_t TableHdl, int32_t Delta, bool Restart) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGotoMark(TableHdl, Delta, Restart);
  };
  return DispatchTable<int32_t>(TableHdl, Remote,
                                [&](TDozCursor& C) { return C.GotoMark(Delta, Restart); });
}

int16_t DozTableDeleteMarkedRecs(int16_t TableHdl, const TDozCursorProgressFunc& Progress,
                                 bool InTransaction) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableDeleteMarkedRecs(TableHdl, Progress, InTransaction);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return C.DeleteMarkedRecords(Progress, InTransaction);
  });
}

// ======== locks ========

int16_t DozTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableLock(TableHdl, LockType, TimeOut);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    TDozRelation& Rel = C.Relation();
    int16_t R;
    if (LockType == 1)
      R = TimeOut != 0 ? Rel.WaitRead() : Rel.CheckRead();
    else
      R = TimeOut != 0 ? Rel.WaitWrite() : Rel.CheckWrite();
    return R != 0 ? -47 : 0;
  });
}

int16_t DozTableUnlock(int16_t TableHdl, int16_t LockType) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableUnlock(TableHdl, LockType); };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    TDozRelation& Rel = C.Relation();
    if (LockType == 1 && Rel.CountReadLocks() > 0)
      Rel.EndRead();
    else if (Rel.CountWriteLocks() > 0)
      Rel.EndWrite();
    return 0;
  });
}

// ======== blobs ========

int16_t DozTableSetBlob(int16_t TableHdl, int16_t FieldNo, const void* Data, uint32_t Size) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetBlob(TableHdl, FieldNo, Data, Size);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (Data == nullptr && Size > 0) return -103;
    return C.SetBlob(FieldNo, Data, static_cast<int32_t>(Size));
  });
}

int32_t DozTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, int16_t& BlobType) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableInitGetBlob(TableHdl, FieldNo, MaxSize, BlobType);
  };
  return DispatchTable<int32_t>(
      TableHdl, Remote, [&](TDozCursor& C) { return C.InitGetBlob(FieldNo, MaxSize, BlobType); });
}

int16_t DozTablePerformGetBlob(int16_t TableHdl, void* Buffer, int32_t Size) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTablePerformGetBlob(TableHdl, Buffer, Size);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (Buffer == nullptr && Size > 0) return -103;
    return C.PerformGetBlob(Buffer, Size);
  });
}

// ======== record ids ========

int16_t DozTableSetAutoNo(int16_t TableHdl, int32_t RecordId) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetAutoNo(TableHdl, RecordId);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (dynamic_cast<TDozBaseTable*>(&C.Relation()) == nullptr) return -101;
    if (!IsEditing(C)) return -57;
    if (C.Relation().HasRecordId()) C.Relation().SetRecordId(C.GetRecordPtr(), RecordId);
    return 0;
  });
}

int32_t DozTableGetAutoNo(int16_t TableHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozTableGetAutoNo(TableHdl); };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) -> int32_t {
    if (!C.Relation().HasRecordId() || C.GetRecordPtr() == nullptr) return 0;
    int32_t Id = 0;
    C.Relation().GetRecordId(C.GetRecordPtr(), Id);
    return Id;
  });
}

int16_t DozTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t Value) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetNextRecordId(TableHdl, FieldNo, Value);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    auto* Table = dynamic_cast<TDozBaseTable*>(&C.Relation());
    return Table == nullptr ? -17 : Table->SetNextRecordId(Value);
  });
}

int16_t DozTableSetOnChange(int16_t TableHdl, TDozTableCallback Callback) {
  if (ClassifyTableHdl(TableHdl) != hcLocal) return -101;
  GetCursor(TableHdl)->FOnChangeProc = std::move(Callback);
  return 0;
}

// ======== links and relation tables ========

int16_t DozTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, char16_t* Buffer,
                             int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableGetLinkInfo1(TableHdl, FieldNo, RecordId, Buffer, MaxLen);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    String Text;
    const int16_t R = C.GetLinkInfo(FieldNo, RecordId, Text);
    if (R == 0) CopyApiText(Text, Buffer, MaxLen);
    return R;
  });
}

int32_t DozTableFindLinkedRecordId(int16_t TableHdl, int32_t FieldNo, const char16_t* IdInfo,
                                   int16_t& MatchKind) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableFindLinkedRecordId(TableHdl, FieldNo, IdInfo, MatchKind);
  };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return C.FindLinkedRecordId(static_cast<int16_t>(FieldNo), ApiString(IdInfo), MatchKind);
  });
}

int16_t DozTableCreateRelTable(int16_t TableHdl, const void* RecordBuffer, const char16_t* FieldName) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableCreateRelTable(TableHdl, RecordBuffer, FieldName);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    TDozRelation& Rel = C.Relation();
    if (!Rel.HasRecordId()) return -22;
    const int16_t FieldNo = Rel.FindColumn(ApiString(FieldName), true);
    if (FieldNo <= 0) return -10;
    const auto* Column = dynamic_cast<const TDozAdlColumnDef*>(Rel.GetColumnDef(FieldNo));
    if (Column == nullptr || Column->LinkedRltnIdx <= 0) return -10;
    const uint8_t* Record =
        RecordBuffer != nullptr ? static_cast<const uint8_t*>(RecordBuffer) : C.GetRecordPtr();
    int32_t RecordId = 0;
    Rel.GetRecordId(Record, RecordId);
    const int16_t Hdl =
        DozTableCreate(C.Catalog().CalcRltnHdl(Column->LinkedRltnIdx), u"RelTable_Access");
    if (Hdl <= 0) return Hdl;
    TDozCursor& RelCursor = *GetCursor(Hdl);
    RelCursor.IsRelTable = true;
    RelCursor.SetPrimHdl(TableHdl);
    TDozRelation& RelTable = RelCursor.Relation();
    RelCursor.Accessor().SetAccess(tatIndex, Column->LinkIndexNo, false);
    TDozLongIndexInfo Lower, Upper;
    IntegerKey(RelTable, Column->LinkIndexNo, RecordId, 1, Lower);
    IntegerKey(RelTable, Column->LinkIndexNo, RecordId, 0x7FFFFFFF, Upper);
    RelCursor.SetUserRangeKeys(Lower, Upper);
    RelCursor.First();
    return Hdl;
  });
}

int16_t DozTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo,
                               int32_t NewAutoNo) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableChangeRelEntry(TableHdl, PrimAutoNo, OldAutoNo, NewAutoNo);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    TDozRelation& Rel = C.Relation();
    // Only a relation table holds {owner id, linked id} pairs; any other record would be forged.
    if (!Rel.IsRelFile || Rel.ColumnCount() < 2) return -19;
    if (OldAutoNo == NewAutoNo) return 0;
    std::vector<uint8_t> Record(static_cast<size_t>(Rel.RecordSize()));
    const auto Entry = [&](int32_t Linked) {
      Rel.InitRecord(Record.data(), false);
      Rel.SetInt32(Record.data(), 1, PrimAutoNo, false);
      Rel.SetInt32(Record.data(), 2, Linked, false);
    };
    if (OldAutoNo <= 0) {
      Entry(NewAutoNo);
      const int32_t R = Rel.AppendRecord(Record.data(), TDozBlobDataList());
      return R < 0 ? static_cast<int16_t>(R) : 0;
    }
    TDozAccessor& A = C.Accessor();
    TDozLongIndexInfo Search, Found;
    IntegerKey(Rel, 0, PrimAutoNo, 0, Search);
    TDozSortDef* Def = OpenIndexDef(Rel, 0);
    if (Def == nullptr) return -16;
    A.SetAccess(tatRecordNo, kNoIndex, false);
    // The first entry at or after {PrimAutoNo, record reference 0}, then the ones after it.
    int16_t R = -1;
    if (Rel.WaitRead() >= 0) {
      R = Rel.FindSortInfo(0, Search, Found) > 0 ? 0 : -1;
      Rel.EndRead();
    }
    // The entries of the primary record share the first key level; the linked id follows it.
    while (R == 0 && Found.DateiVerweis > 0 && Rel.FindSortKeyDiff(Found, Search, *Def) >= 1) {
      if (A.GotoRecord(Found.DateiVerweis) >= 0) {
        int32_t Linked = 0;
        const uint8_t* Current = A.GetRecordPtr();
        if (Current != nullptr && Rel.GetInt32(Current, 2, Linked) && Linked == OldAutoNo) {
          if (NewAutoNo <= 0) return A.DeleteRecord();
          std::vector<uint8_t> Orig(Current, Current + Record.size());
          Entry(NewAutoNo);
          return Rel.ReplaceRecord(Record.data(), Orig.data(), TDozBlobDataList(), A.RecordNo());
        }
      }
      R = Rel.FindNextIndexInfo(0, Found);
    }
    return -11;
  });
}

// ======== filters, locate and links ========

// The filter functions answer -44 for an engine exception, which they record.
template <typename TFilterOp>
static int16_t FilterOperation(TDozCursor& C, TFilterOp&& Op) {
  try {
    Op();
    return 0;
  } catch (const EDozEngine& E) {
    ServicesOf(C).SetLastError(E);
    return -44;
  }
}

int16_t DozTableActivateFilter(int16_t TableHdl, bool Active) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableActivateFilter(TableHdl, Active);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (Active) return C.ActivateFilter();
    C.DeactivateFilter();
    return 0;
  });
}

int16_t DozTableSetSQLFilter(int16_t TableHdl, const char16_t* SQLFilter, int16_t Mode,
                             bool Background) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetSQLFilter(TableHdl, SQLFilter, Mode, Background);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return FilterOperation(C, [&] {
      C.SetUserSqlFilter(ApiString(SQLFilter), tesReradUVI, static_cast<uint16_t>(Mode), Background);
    });
  });
}

int16_t DozTableSetWordFilter(int16_t TableHdl, const char16_t* FulltextIndexName,
                              const char16_t* Words, int16_t Mode) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableSetWordFilter(TableHdl, FulltextIndexName, Words, Mode);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return FilterOperation(C, [&] {
      C.SetWordFilter(ApiString(Words), Mode, C.ActiveFilterKind() == tfkNone);
    });
  });
}

int32_t DozTableMarkFullText(int16_t TableHdl, const TDozFullTextSearch& Search, bool AndMarks,
                             const TDozCursorProgressFunc& Progress) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableMarkFullText(TableHdl, Search, AndMarks, Progress);
  };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) {
    return FilterOperation(C, [&] {
      C.SetWordFilter(FieldText(Search.Expression), 1, C.ActiveFilterKind() == tfkNone);
    });
  });
}

int16_t DozTableLocateRec3(int16_t TableHdl, const char16_t* Condition, uint16_t Mode) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableLocateRec3(TableHdl, Condition, Mode);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    if (IsEditing(C)) return -19;
    return C.Locate(ApiString(Condition), tesReradUVI, Mode);
  });
}

int16_t DozTableLink(int16_t TableHdl, int16_t ParentHdl, int32_t ParentRecNo,
                     const char16_t* StaticLink, const char16_t* SortBy) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableLink(TableHdl, ParentHdl, ParentRecNo, StaticLink, SortBy);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [&](TDozCursor& C) -> int16_t {
    return C.SetLink(ParentHdl, ParentRecNo, ApiString(StaticLink), ApiString(SortBy)) < 0 ? -50 : 0;
  });
}

}  // namespace doz
