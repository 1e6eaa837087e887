// DozRemoteSession: the requests of relations, tables, blobs and statements (see the header;
// framing, session requests and administration are in DozRemoteSession.cpp).
#include <algorithm>
#include <cstring>

#include "engine/session/DozInterfaceSupport.h"
#include "engine/session/DozRemoteSession.h"

namespace doz {

// ======== relations ========

int16_t TDozRemoteSession::DozRltnGetName(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen,
                                          bool FullName) {
  // The writes after BeginRequest make up the message body: handle, MaxLen as 16 bits, then the
  // flag as a word. As in the other requests, changing their order or a width changes what the
  // server reads.
  BeginRequest(2000);
  WriteT(RltnHdl);
  F().WriteInt16(MaxLen);
  F().WriteWord(Flag(FullName));
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozRltnGetParentRltn(int16_t RltnHdl, char16_t* ParentFields,
                                                char16_t* ChildFields, int16_t ParentMaxLen,
                                                int16_t ChildMaxLen) {
  BeginRequest(2001);
  WriteT(RltnHdl);
  F().WriteInt16(ParentMaxLen);
  F().WriteInt16(ChildMaxLen);
  // Both texts are read into locals before either is copied, so a read that throws midway leaves
  // both caller buffers untouched. The number in front is a relation handle and goes out through
  // LocalRltnHdl, in this process's numbering.
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const String Parent = F().ReadZTWide(ParentMaxLen);
    const String Child = F().ReadZTWide(ChildMaxLen);
    CopyApiText(Parent, ParentFields, ParentMaxLen);
    CopyApiText(Child, ChildFields, ChildMaxLen);
    return LocalRltnHdl(R);
  });
}

// Sends the new description in one message: five TableInfo fields one by one, the new key, then
// the four specification lists through FormatSpecLists. DozRltnGetTableInfo reads the same five
// fields in the same order and widths, so the two have to change together. The progress parameter
// is unnamed and is not called.
int16_t TDozRemoteSession::DozRltnRestructure(int16_t RltnHdl, const TDozTableInfo& TableInfo,
                                              const char16_t* NewKey, int16_t FieldCount,
                                              const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                                              const TDozKeySpec* KeySpecs, int16_t CheckCount,
                                              const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                                              const TDozIntegrityRuleSpec* RuleSpecs,
                                              const TDozProgressFunc&) {
  BeginRequest(2004);
  WriteR(RltnHdl);
  F().WriteZTWideString(FieldText(TableInfo.FileName));
  F().WriteInt16(TableInfo.Level);
  F().WriteZTWideString(FieldText(TableInfo.Language));
  F().WriteByte(TableInfo.EncryptionMethod);
  F().WriteInt32(TableInfo.Capacity);
  WriteZT(NewKey);
  FormatSpecLists(FieldCount, FieldSpecs, KeyCount, KeySpecs, CheckCount, CheckSpecs, RuleCount,
                  RuleSpecs);
  return Result16();
}

int16_t TDozRemoteSession::DozRltnGetCheckCount(int16_t RltnHdl) {
  return RelationOnly(2005, RltnHdl);
}

int16_t TDozRemoteSession::DozRltnGetCheckSpec(int16_t RltnHdl, int16_t Index,
                                               TDozCheckSpec& Spec) {
  BeginRequest(2006);
  WriteR(RltnHdl);
  F().WriteInt16(Index);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // The specification arrives as a raw image of the struct, so the layout of TDozCheckSpec is
    // part of the message. As many bytes as arrived are copied: a shorter image overwrites the
    // front of Spec and leaves the rest as the caller passed it. The image is read whatever the
    // sign of R.
    const std::vector<uint8_t> Bytes = F().ReadLPBytes(sizeof(Spec));
    std::memcpy(&Spec, Bytes.data(), Bytes.size());
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnGetFullTextIndexCount(int16_t RltnHdl) {
  return RelationOnly(2007, RltnHdl);
}

int16_t TDozRemoteSession::DozRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo,
                                                       TDozFullTextIndexSpec& Spec) {
  BeginRequest(2008);
  WriteR(RltnHdl);
  F().WriteInt16(IndexNo);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // On a negative result no texts are read and Spec keeps its old content.
    if (R < 0) return R;
    const String Name = F().ReadZTWide(40);
    const String Fields = F().ReadZTWide(1023);
    const String Separators = F().ReadZTWide(1023);
    const String Dictionary = F().ReadZTWide(40);
    // Storing starts after the last of the four reads, so a read that throws cannot leave Spec
    // half old and half new.
    StoreField(Spec.Name, Name);
    StoreField(Spec.Fields, Fields);
    StoreField(Spec.Separators, Separators);
    StoreField(Spec.Dictionary, Dictionary);
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(2009);
  WriteR(RltnHdl);
  F().WriteInt16(MaxLen);
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozRltnFullTextIndexGetIndexNames(int16_t RltnHdl, char16_t* Buffer,
                                                             int16_t MaxLen) {
  BeginRequest(2010);
  WriteR(RltnHdl);
  F().WriteInt16(MaxLen);
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozRltnGetIndexDesc(int16_t RltnHdl, const char16_t* IndexName,
                                               char16_t* Desc, int16_t MaxLen, bool Readable,
                                               bool IncludeLen) {
  BeginRequest(2011);
  WriteR(RltnHdl);
  WriteZT(IndexName);
  F().WriteInt16(MaxLen);
  F().WriteInt16(Flag(Readable));
  F().WriteInt16(Flag(IncludeLen));
  return ResultAndText(Desc, MaxLen);
}

// The unnamed int32_t and progress parameters are neither sent nor called, so the caller hears
// nothing between the request and its result.
int16_t TDozRemoteSession::DozRltnCreateIndex(int16_t RltnHdl, const char16_t* Name,
                                              const char16_t* IndexSpec, bool Unique, int32_t,
                                              const TDozProgressFunc&) {
  BeginRequest(2012);
  WriteR(RltnHdl);
  WriteZT(Name);
  WriteZT(IndexSpec);
  F().WriteInt16(Flag(Unique));
  return Result16();
}

int16_t TDozRemoteSession::DozRltnDeleteIndex(int16_t RltnHdl, const char16_t* Name) {
  BeginRequest(2013);
  WriteR(RltnHdl);
  WriteZT(Name);
  return Result16();
}

int16_t TDozRemoteSession::DozRltnGetTableInfo(int16_t RltnHdl, TDozTableInfo& Info) {
  BeginRequest(2015);
  WriteT(RltnHdl);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // Got starts as a copy of Info and replaces it after the last read. A read that throws halfway
    // therefore leaves Info as it was, and members that are not in the message keep the caller's
    // values. Unlike in DozRltnGetIntegrityRuleSpec, the fields are read even when R is negative.
    TDozTableInfo Got = Info;
    StoreField(Got.FileName, F().ReadZTWide(255));
    Got.Level = F().ReadInt16();
    StoreField(Got.Language, F().ReadZTWide(40));
    Got.EncryptionMethod = F().ReadByte();
    Got.Capacity = F().ReadInt32();
    Info = Got;
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnDeleteFulltextIndex(int16_t RltnHdl, const char16_t* IndexName) {
  BeginRequest(2016);
  WriteR(RltnHdl);
  WriteZT(IndexName);
  return Result16();
}

int16_t TDozRemoteSession::DozRltnGetIntegrityRuleCount(int16_t RltnHdl) {
  return RelationOnly(2017, RltnHdl);
}

int16_t TDozRemoteSession::DozRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index,
                                                       TDozIntegrityRuleSpec& Spec) {
  BeginRequest(2018);
  WriteR(RltnHdl);
  F().WriteInt16(Index);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // On a negative result nothing more is read. Otherwise the rule is built in a copy and
    // assigned as a whole; the reads must keep the order of four texts, then three actions.
    if (R < 0) return R;
    TDozIntegrityRuleSpec Got = Spec;
    StoreField(Got.Name, F().ReadZTWide(40));
    StoreField(Got.MasterTable, F().ReadZTWide(44));
    StoreField(Got.MasterIndexSpec, F().ReadZTWide(255));
    StoreField(Got.IndexSpec, F().ReadZTWide(255));
    Got.InsertAction = F().ReadInt16();
    Got.UpdateAction = F().ReadInt16();
    Got.DeleteAction = F().ReadInt16();
    Spec = Got;
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl,
                                                char16_t* ParentIndexDesc, char16_t* ChildIndexDesc,
                                                int16_t ParentMaxLen, int16_t ChildMaxLen) {
  BeginRequest(2019);
  WriteR(RltnHdl);
  WriteR(MasterRltnHdl);
  F().WriteInt16(ParentMaxLen);
  F().WriteInt16(ChildMaxLen);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // These texts are read with ReadLPWide where DozRltnGetParentRltn uses ReadZTWide. The two are
    // not interchangeable, because each has to match the form in which the server wrote the text.
    const String Parent = F().ReadLPWide(ParentMaxLen);
    const String Child = F().ReadLPWide(ChildMaxLen);
    CopyApiText(Parent, ParentIndexDesc, ParentMaxLen);
    CopyApiText(Child, ChildIndexDesc, ChildMaxLen);
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnRefreshIndex(int16_t RltnHdl, const char16_t* IndexName,
                                               const TDozProgressFunc&) {
  BeginRequest(2020);
  WriteT(RltnHdl);
  WriteZT(IndexName);
  return Result16();
}

int16_t TDozRemoteSession::DozRltnIsAdlRltn(int16_t RltnHdl) {
  BeginRequest(2021);
  WriteT(RltnHdl);
  return Result16();
}

// Definition goes out field by field but comes back as a raw struct image, so there are two
// formats to keep: the order of the writes below and the memory layout of TDozFullTextDefinition.
// RecordsRead, SizeOfIndexTable and SizeOfRelTable are sent as well, with whatever values the
// caller left in them. The progress parameter is not called.
int16_t TDozRemoteSession::DozRltnCreateFullTextIndex(int16_t RltnHdl,
                                                      TDozFullTextDefinition& Definition,
                                                      const TDozProgressFunc&) {
  const TDozFullTextDefinition& D = Definition;
  BeginRequest(2022);
  WriteR(RltnHdl);
  F().WriteZTWideString(FieldText(D.IndexTable));
  F().WriteZTWideString(FieldText(D.Relation));
  F().WriteZTWideString(FieldText(D.FieldList));
  F().WriteZTWideString(FieldText(D.ExtendedCharSet));
  F().WriteZTWideString(FieldText(D.ContraIndex));
  F().WriteBool(D.ContraIndexIsAnsi);
  F().WriteZTWideString(FieldText(D.MaskField));
  F().WriteInt32(D.MaxReference);
  F().WriteInt32(D.WorkStep);
  F().WriteBool(D.UseExistingIndexTable);
  F().WriteBool(D.IncludeNewWords);
  F().WriteBool(D.ScanHtml);
  F().WriteBool(D.ScanRTF);
  F().WriteBool(D.MinimalMode);
  F().WriteInt32(D.RecordsRead);
  F().WriteInt32(D.SizeOfIndexTable);
  F().WriteInt32(D.SizeOfRelTable);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const std::vector<uint8_t> Bytes = F().ReadLPBytes(sizeof(Definition));
    // The image overwrites the caller's Definition for as many bytes as were received, including
    // the settings that were just sent, and does so for a negative R too.
    std::memcpy(&Definition, Bytes.data(), Bytes.size());
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnCreateFullTextIndex2(
    int16_t RltnHdl, const char16_t* Name, const char16_t* Fields, const char16_t* Dictionary,
    const char16_t* Separators, const TDozProgressFunc2& Progress, void* ProgressParam) {
  BeginRequest(2023);
  WriteR(RltnHdl);
  WriteZT(Name);
  WriteZT(Fields);
  WriteZT(Dictionary);
  WriteZT(Separators);
  // Sending and reading are separate steps here instead of one Exchange, because the sending step
  // takes the progress callback. A nonzero result from it is returned at once and no reply is
  // read; after a 0 the 16-bit number in the reply becomes the result.
  const int16_t R = SendRequestWithProgress(Progress, ProgressParam);
  if (R != 0) return R;
  return ReadReply<int16_t>([&] { return F().ReadInt16(); });
}

int16_t TDozRemoteSession::DozRltnRefreshFullTextIndex(int16_t RltnHdl, const char16_t* IndexName,
                                                       const TDozProgressFunc2& Progress,
                                                       void* ProgressParam) {
  BeginRequest(2024);
  WriteR(RltnHdl);
  WriteZT(IndexName);
  const int16_t R = SendRequestWithProgress(Progress, ProgressParam);
  if (R != 0) return R;
  return ReadReply<int16_t>([&] { return F().ReadInt16(); });
}

// A record count can exceed 32767, so the reply is read as 32 bits.
int32_t TDozRemoteSession::DozRltnRecordCount(int16_t RltnHdl) {
  BeginRequest(2025);
  WriteR(RltnHdl);
  return Result32();
}

int16_t TDozRemoteSession::DozRltnFullTextIndexGetRelationNames(int16_t RltnHdl,
                                                                int16_t KeywordRltnHdl,
                                                                char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(2026);
  WriteR(RltnHdl);
  F().WriteInt16(KeywordRltnHdl);
  F().WriteInt16(MaxLen);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const String Text = F().ReadZTWide(MaxLen);
    CopyApiText(Text, Buffer, MaxLen);
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnGetInfo(int16_t RltnHdl, TDozRltnInfo& Info) {
  BeginRequest(2027);
  WriteR(RltnHdl);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // TDozRltnInfo crosses as a raw image, so both ends must agree on its layout, padding
    // included. A shorter image leaves the tail of Info unchanged.
    const std::vector<uint8_t> Bytes = F().ReadLPBytes(sizeof(Info));
    std::memcpy(&Info, Bytes.data(), Bytes.size());
    return R;
  });
}

int16_t TDozRemoteSession::DozRltnClose(int16_t RltnHdl) {
  return RelationOnly(2028, RltnHdl);
}

int16_t TDozRemoteSession::DozRltnGetRelationTableName(int16_t RltnHdl, const char16_t* FieldName,
                                                       char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(2030);
  WriteT(RltnHdl);
  WriteZT(FieldName);
  F().WriteInt16(MaxLen);
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozRltnActivateEditLocks(int16_t RltnHdl, bool Active) {
  BeginRequest(2033);
  WriteR(RltnHdl);
  // The flag is a single byte in this request, while others send theirs as a 16-bit integer or a
  // word; the width belongs to the request and cannot be taken from a neighbour.
  F().WriteByte(Flag(Active));
  return Result16();
}

// ======== tables ========

int16_t TDozRemoteSession::DozTableCreate(int16_t RltnHdl, const char16_t* Name) {
  BeginRequest(3000);
  WriteR(RltnHdl);
  WriteZT(Name);
  // The number in the reply is turned into a handle of this process by LocalTableHdl, as in
  // DozTableClone and DozTableLink. It is not tested for an error first, so LocalTableHdl receives
  // negative results as well.
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozTableDelete(int16_t TableHdl) {
  BeginRequest(3001);
  WriteT(TableHdl);
  return Result16();
}

int32_t TDozRemoteSession::DozTableFindLinkedRecordId(int16_t TableHdl, int32_t FieldNo,
                                                      const char16_t* IdInfo, int16_t& MatchKind) {
  BeginRequest(3009);
  WriteT(TableHdl);
  F().WriteInt16(static_cast<int16_t>(FieldNo));
  WriteZT(IdInfo);
  return Exchange<int32_t>([&] {
    const int32_t R = F().ReadInt32();
    // MatchKind comes after the result; when the exchange fails before this read, it keeps the
    // caller's value.
    MatchKind = F().ReadInt16();
    return R;
  });
}

// This request carries no MaxLen, unlike DozTableGetIdInfo; the limit is used on this side, when
// ResultAndText fills Buffer.
int16_t TDozRemoteSession::DozTableGetAccess(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(3010);
  WriteT(TableHdl);
  return ResultAndText(Buffer, MaxLen);
}

// DozGenericInt16 serves table requests that send just the handle and answer with 16 bits.
// DozGenericInt32 is the counterpart for 32-bit answers, as in DozTableGetAutoNo, and the
// statement requests use the same pair.
int16_t TDozRemoteSession::DozTableGetAccessIndex(int16_t TableHdl) {
  return DozGenericInt16(3011, TableHdl);
}

int16_t TDozRemoteSession::DozTableGetNumFields(int16_t TableHdl) {
  return DozGenericInt16(3014, TableHdl);
}

int32_t TDozRemoteSession::DozTableMoveBy(int16_t TableHdl, int32_t Delta) {
  BeginRequest(3021);
  WriteT(TableHdl);
  F().WriteInt32(Delta);
  return Result32();
}

int32_t TDozRemoteSession::DozTableMark(int16_t TableHdl, const char16_t* Expression,
                                        int16_t Mode) {
  BeginRequest(3023);
  WriteT(TableHdl);
  WriteZT(Expression);
  F().WriteInt16(Mode);
  return Result32();
}

int32_t TDozRemoteSession::DozTableSetRecNo(int16_t TableHdl, uint32_t RecNo) {
  BeginRequest(3024);
  WriteT(TableHdl);
  // The cast keeps the bit pattern: record number 3000000000 travels as -1294967296 and is the
  // same number again when read as unsigned.
  F().WriteInt32(static_cast<int32_t>(RecNo));
  return Result32();
}

int16_t TDozRemoteSession::DozTableGetFieldSpec(int16_t TableHdl, int16_t FieldNo,
                                                TDozFieldSpec& Spec) {
  BeginRequest(3025);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // Filled as a copy and assigned after the last read, so a read that throws leaves Spec whole.
    // The reply is read to its end for a negative R too.
    TDozFieldSpec Got = Spec;
    Got.No = F().ReadInt16();
    StoreField(Got.Name, F().ReadZTWide(40));
    Got.Options = F().ReadByte();
    StoreField(Got.RangeOrFormula, F().ReadZTWide(255));
    StoreField(Got.SelectOrLink, F().ReadZTWide(2000));
    Got.FldType = F().ReadInt16();
    Got.Param = F().ReadInt32();
    Got.InternalPosition = F().ReadInt16();
    Got.InternalSize = F().ReadInt16();
    Spec = Got;
    return R;
  });
}

int16_t TDozRemoteSession::DozTableAppendWithIDInfo(int16_t TableHdl, const char16_t* IdInfo) {
  BeginRequest(3027);
  WriteT(TableHdl);
  WriteZT(IdInfo);
  return Result16();
}

int16_t TDozRemoteSession::DozTableAppendLinked(int16_t TableHdl, int16_t PrimaryHdl) {
  BeginRequest(3028);
  WriteT(TableHdl);
  WriteT(PrimaryHdl);
  return Result16();
}

int16_t TDozRemoteSession::DozTableBatchMove(int16_t, int16_t, const char16_t*, int16_t, bool) {
  return NotYetImplemented();
}

int16_t TDozRemoteSession::DozTableRecalc(int16_t TableHdl) {
  return DozGenericInt16(3030, TableHdl);
}

int16_t TDozRemoteSession::DozTableClearRange(int16_t TableHdl) {
  return DozGenericInt16(3031, TableHdl);
}

int16_t TDozRemoteSession::DozTableClone(int16_t TableHdl) {
  BeginRequest(3032);
  WriteT(TableHdl);
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozTableCompareBookmarks(int16_t TableHdl, const char16_t* IndexName,
                                                    int32_t RecNo1, int32_t RecNo2) {
  BeginRequest(3033);
  WriteT(TableHdl);
  WriteZT(IndexName);
  F().WriteInt32(RecNo1);
  F().WriteInt32(RecNo2);
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetMarks(int16_t, const int32_t*, int32_t) {
  return NotYetImplemented();
}

// BufferSize goes ahead of the two bounds, and a null bound becomes an empty block. With
// BufferSize 120 and a null RangeLower the message holds 120, a block of length 0 and a block of
// 120 bytes. A bound that is given must point to at least BufferSize bytes, as the whole buffer is
// sent.
int16_t TDozRemoteSession::DozTableSetRange(int16_t TableHdl, const void* RangeLower,
                                            const void* RangeUpper, int32_t BufferSize,
                                            int16_t FieldCountStart, int16_t FieldCountEnd) {
  BeginRequest(3035);
  WriteT(TableHdl);
  F().WriteInt32(BufferSize);
  F().WriteLPData(RangeLower, RangeLower != nullptr ? BufferSize : 0);
  F().WriteLPData(RangeUpper, RangeUpper != nullptr ? BufferSize : 0);
  F().WriteInt16(FieldCountStart);
  F().WriteInt16(FieldCountEnd);
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetWideBlob(int16_t TableHdl, int16_t FieldNo,
                                               const char16_t* Text) {
  const String Value = ApiString(Text);
  BeginRequest(3036);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  // The length is in bytes, two for each char16_t, without a terminator: the text abc goes as 6
  // bytes.
  F().WriteLPData(Value.data(), static_cast<int32_t>(Value.size() * 2));
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetWordFilter(int16_t TableHdl,
                                                 const char16_t* FulltextIndexName,
                                                 const char16_t* Words, int16_t Mode) {
  BeginRequest(3037);
  WriteT(TableHdl);
  WriteZT(FulltextIndexName);
  WriteZT(Words);
  F().WriteInt16(Mode);
  return Result16();
}

int32_t TDozRemoteSession::DozTableGetMarks(int16_t, int32_t*) {
  return NotYetImplemented();
}

int16_t TDozRemoteSession::DozTableGetMaxStrLen(int16_t TableHdl, uint16_t FieldNo) {
  BeginRequest(3039);
  WriteT(TableHdl);
  F().WriteWord(FieldNo);
  return Result16();
}

int16_t TDozRemoteSession::DozTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut) {
  BeginRequest(3040);
  WriteT(TableHdl);
  F().WriteInt16(LockType);
  F().WriteInt16(TimeOut);
  return Result16();
}

int32_t TDozRemoteSession::DozTableGotoAutoNo(int16_t TableHdl, int32_t RecordId) {
  BeginRequest(3041);
  WriteT(TableHdl);
  F().WriteInt32(RecordId);
  return Result32();
}

int32_t TDozRemoteSession::DozTableGotoMark(int16_t TableHdl, int32_t Delta, bool Restart) {
  BeginRequest(3042);
  WriteT(TableHdl);
  F().WriteInt32(Delta);
  F().WriteInt16(Flag(Restart));
  return Result32();
}

int32_t TDozRemoteSession::DozTableExportToDoz(int16_t TableHdl, const char16_t* PathName,
                                               const TColumnList& ColumnMap,
                                               const char16_t* Condition) {
  BeginRequest(3043);
  WriteT(TableHdl);
  WriteZT(PathName);
  // The number of columns goes first, then their raw data: a map of 3 columns writes the count 3
  // and a block of 6 bytes, an empty map writes 0 and an empty block. The factor 2 relies on
  // entries of two bytes.
  F().WriteInt32(static_cast<int32_t>(ColumnMap.size()));
  F().WriteLPData(ColumnMap.data(), static_cast<int32_t>(ColumnMap.size() * 2));
  WriteZT(Condition);
  return Result32();
}

int16_t TDozRemoteSession::DozTableGetFieldName(int16_t TableHdl, int16_t FieldNo, char16_t* Buffer,
                                                int16_t MaxLen) {
  BeginRequest(3045);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt16(MaxLen);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const String Text = F().ReadZTWide(MaxLen);
    CopyApiText(Text, Buffer, MaxLen);
    return R;
  });
}

int16_t TDozRemoteSession::DozTableGetBaseField(int16_t TableHdl, int16_t FieldNo,
                                                char16_t* Buffer1, int16_t MaxLen1,
                                                char16_t* Buffer2, int16_t MaxLen2) {
  BeginRequest(3046);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt16(MaxLen1);
  F().WriteInt16(MaxLen2);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // Each text has its own limit, and the limits were sent in the order in which the texts come
    // back. The form is that of ReadLPWide, whereas DozTableGetFieldName reads its text with
    // ReadZTWide.
    const String Text1 = F().ReadLPWide(MaxLen1);
    const String Text2 = F().ReadLPWide(MaxLen2);
    CopyApiText(Text1, Buffer1, MaxLen1);
    CopyApiText(Text2, Buffer2, MaxLen2);
    return R;
  });
}

int16_t TDozRemoteSession::DozTableDeleteMarkedRecs(int16_t TableHdl, const TDozCursorProgressFunc&,
                                                    bool InTransaction) {
  BeginRequest(3049);
  WriteT(TableHdl);
  // A word in this request, while DozTableReplace sends its InTransaction as a 16-bit integer.
  F().WriteWord(Flag(InTransaction));
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetAccess(int16_t TableHdl, const char16_t* Name,
                                             bool SwitchMarks) {
  BeginRequest(3050);
  WriteT(TableHdl);
  WriteZT(Name);
  F().WriteInt16(Flag(SwitchMarks));
  return Result16();
}

// Fetches the blob in two messages: a reply with the 32-bit result, then one with the raw bytes.
// The second must be consumed within this call, or the next request would find it in place of its
// own reply. Buffer must hold MaxLen bytes, since that many are copied whatever the value of R.
int32_t TDozRemoteSession::DozTableGetWideBlob(int16_t TableHdl, int16_t FieldNo, void* Buffer,
                                               int32_t MaxLen) {
  MaxLen = std::max(MaxLen, 0);
  BeginRequest(3051);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt32(MaxLen);
  const int32_t R = Exchange<int32_t>([&] { return F().ReadInt32(); }, 4);
  // R alone cannot tell a failed exchange from an error number sent by the server, so the state of
  // the connection decides. After a negative R on a live connection the raw message is still
  // awaited and taken off the connection.
  if (!FConn || !FConn->Connected()) return R;  // the exchange failed
  // The raw bytes follow in a message of their own: 4 bytes, then MaxLen bytes.
  std::vector<uint8_t> Raw(4 + static_cast<size_t>(MaxLen));
  try {
    // The message must be exactly 4 + MaxLen bytes long: 1004 for a MaxLen of 1000, and still 4
    // for a MaxLen of 0. Another size ends in -108; a receive that throws or returns a different
    // count ends in -106. Buffer is not written in these cases.
    if (FConn->ReceiveMessage() != Raw.size()) return Fail(-108);
    if (FConn->ReceiveBuffer(Raw.data(), static_cast<int32_t>(Raw.size())) !=
        static_cast<int32_t>(Raw.size()))
      return Fail(-106);
  } catch (...) {
    return Fail(-106);
  }
  if (Buffer != nullptr && MaxLen > 0)
    std::memcpy(Buffer, Raw.data() + 4, static_cast<size_t>(MaxLen));
  return R;
}

int16_t TDozRemoteSession::DozTableGetRltnHdl(int16_t TableHdl) {
  BeginRequest(3052);
  WriteT(TableHdl);
  // A relation handle: in this process's numbering, as every relation handle handed out.
  return Exchange<int16_t>([&] { return LocalRltnHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozTableGetIdInfo(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(3053);
  WriteT(TableHdl);
  F().WriteInt16(MaxLen);
  return ResultAndText(Buffer, MaxLen);
}

int32_t TDozRemoteSession::DozTableGetAutoNo(int16_t TableHdl) {
  return DozGenericInt32(3054, TableHdl);
}

int16_t TDozRemoteSession::DozTableCheckReplacement(int16_t TableHdl, const char16_t* Replacement) {
  BeginRequest(3055);
  WriteT(TableHdl);
  WriteZT(Replacement);
  return Result16();
}

int32_t TDozRemoteSession::DozTableReplace(int16_t TableHdl, const char16_t* Condition,
                                           const char16_t* Replacement,
                                           const TDozCursorProgressFunc&, bool InTransaction) {
  BeginRequest(3056);
  WriteT(TableHdl);
  WriteZT(Condition);
  WriteZT(Replacement);
  F().WriteInt16(Flag(InTransaction));
  return Result32();
}

int32_t TDozRemoteSession::DozTableGetNumMarks(int16_t TableHdl) {
  return DozGenericInt32(3057, TableHdl);
}

int32_t TDozRemoteSession::DozTableLocateRec1(int16_t TableHdl, const char16_t* IndexName,
                                              const char16_t* KeyText, int16_t Count, bool& Exact) {
  BeginRequest(3058);
  WriteT(TableHdl);
  WriteZT(IndexName);
  WriteZT(KeyText);
  F().WriteInt16(Count);
  return Exchange<int32_t>([&] {
    const int32_t R = F().ReadInt32();
    // Exact is pure output here, read as a 16-bit number where nonzero means true. In
    // DozTableLocateRec2 it is also sent, and travels as a bool both ways.
    Exact = F().ReadInt16() != 0;
    return R;
  });
}

int32_t TDozRemoteSession::DozTableLocateRec2(int16_t TableHdl, const char16_t* IndexName,
                                              const void* KeyRecord, int32_t KeyFieldCount,
                                              bool& Exact) {
  // KeyRecord comes without a length, so the server is asked for the record size first. That is a
  // complete exchange of its own and has to end before BeginRequest(3059), as both requests are
  // built through the same F(). A negative size is an error number and becomes this method's
  // result.
  const int16_t Size = DozTableGetRecordSize(TableHdl);
  if (Size < 0) return Size;
  BeginRequest(3059);
  WriteT(TableHdl);
  WriteZT(IndexName);
  F().WriteInt32(Size);
  // A key that is given must span a full record of Size bytes; null sends an empty block, though
  // Size itself is sent either way.
  F().WriteLPData(KeyRecord, KeyRecord != nullptr ? Size : 0);
  F().WriteInt16(static_cast<int16_t>(KeyFieldCount));
  F().WriteBool(Exact);
  return Exchange<int32_t>([&] {
    const int32_t R = F().ReadInt32();
    Exact = F().ReadBool();
    return R;
  });
}

int16_t TDozRemoteSession::DozTableGetUsage(int16_t TableHdl, flat::TDozTableUsage& Usage) {
  BeginRequest(3060);
  WriteT(TableHdl);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // The reply states a size, which is brought into the range 0..sizeof(Usage) before it serves
    // as the read limit: a larger one becomes sizeof(Usage), a negative one 0. A smaller one fills
    // the front of Usage and leaves the tail as the caller passed it.
    const int32_t Most =
        std::clamp<int32_t>(F().ReadInt32(), 0, static_cast<int32_t>(sizeof(Usage)));
    const std::vector<uint8_t> Bytes = F().ReadLPBytes(Most);
    std::memcpy(&Usage, Bytes.data(), Bytes.size());
    return R;
  });
}

int16_t TDozRemoteSession::DozTableToggleMark(int16_t TableHdl) {
  return DozGenericInt16(3061, TableHdl);
}

int16_t TDozRemoteSession::DozTableUnlock(int16_t TableHdl, int16_t LockType) {
  BeginRequest(3062);
  WriteT(TableHdl);
  F().WriteInt16(LockType);
  return Result16();
}

int16_t TDozRemoteSession::DozTableUnmark(int16_t TableHdl) {
  return DozGenericInt16(3063, TableHdl);
}

int16_t TDozRemoteSession::DozTableGetRltnName(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen,
                                               bool FullName) {
  BeginRequest(3064);
  WriteT(TableHdl);
  F().WriteInt16(MaxLen);
  F().WriteWord(Flag(FullName));
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozTableIsMarked(int16_t TableHdl, int32_t RecNo) {
  BeginRequest(3065);
  WriteT(TableHdl);
  F().WriteInt32(RecNo);
  return Result16();
}

int16_t TDozRemoteSession::DozTableGetFieldNo(int16_t TableHdl, const char16_t* Name) {
  BeginRequest(3066);
  WriteT(TableHdl);
  WriteZT(Name);
  return Result16();
}

// Takes up to three exchanges: the record size, the current record when the caller gives none, and
// the request itself. The preparatory ones must be finished before BeginRequest(3067), because
// they use the same F(). An error in either is returned and request 3067 is not sent.
int16_t TDozRemoteSession::DozTableCreateRelTable(int16_t TableHdl, const void* RecordBuffer,
                                                  const char16_t* FieldName) {
  const int16_t Size = DozTableGetRecordSize(TableHdl);
  if (Size < 0) return Size;
  // Declared outside the if because RecordBuffer may point into it until WriteLPData has taken the
  // bytes.
  std::vector<uint8_t> Current;
  if (RecordBuffer == nullptr) {
    // The cursor's own record, as the local form takes it.
    Current.resize(static_cast<size_t>(Size));
    const int16_t R = DozTableGetRecord(TableHdl, Current.data(), Size);
    if (R < 0) return R;
    RecordBuffer = Current.data();
  }
  BeginRequest(3067);
  WriteT(TableHdl);
  F().WriteInt32(Size);
  F().WriteLPData(RecordBuffer, Size);
  WriteZT(FieldName);
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozTableCreateLinkedTable(int16_t TableHdl, int16_t RltnHdl,
                                                     int16_t RecNo, const char16_t* StaticLink,
                                                     const char16_t* SortOrder) {
  BeginRequest(3068);
  WriteT(TableHdl);
  F().WriteInt16(RltnHdl);
  F().WriteInt16(RecNo);
  WriteZT(StaticLink);
  WriteZT(SortOrder);
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozTableTokenize(int16_t TableHdl, const AnsiString& Tokens,
                                            const char16_t* Source, int32_t Size) {
  BeginRequest(3069);
  WriteT(TableHdl);
  F().WriteLPAnsiString(Tokens);
  // Size does not shorten what is sent here; Source is written without a length from the caller,
  // so it has to end with a zero character.
  WriteLPW(Source);
  F().WriteInt32(Size);
  return Result16();
}

int16_t TDozRemoteSession::DozTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo,
                                                  int32_t OldAutoNo, int32_t NewAutoNo) {
  BeginRequest(3070);
  WriteT(TableHdl);
  F().WriteInt32(PrimAutoNo);
  F().WriteInt32(OldAutoNo);
  F().WriteInt32(NewAutoNo);
  return Result16();
}

int32_t TDozRemoteSession::DozTableMarkDoubles(int16_t TableHdl) {
  return DozGenericInt32(3071, TableHdl);
}

int32_t TDozRemoteSession::DozTableMarkFullText(int16_t TableHdl, const TDozFullTextSearch& Search,
                                                bool AndMarks, const TDozCursorProgressFunc&) {
  BeginRequest(3072);
  WriteT(TableHdl);
  // The search structure is sent as a raw image, so its layout is part of the message and a member
  // added to it changes the request.
  F().WriteLPData(&Search, sizeof(Search));
  F().WriteWord(Flag(AndMarks));
  return Result32();
}

int16_t TDozRemoteSession::DozTableLink(int16_t TableHdl, int16_t ParentHdl, int32_t ParentRecNo,
                                        const char16_t* StaticLink, const char16_t* SortBy) {
  BeginRequest(3073);
  WriteT(TableHdl);
  WriteT(ParentHdl);
  F().WriteInt32(ParentRecNo);
  WriteZT(StaticLink);
  WriteZT(SortBy);
  // The result is a table handle and not a plain success code, hence the translation by
  // LocalTableHdl.
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo,
                                                   int32_t Value) {
  BeginRequest(3074);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt32(Value);
  return Result16();
}

int16_t TDozRemoteSession::DozTableAppendDuplicate(int16_t TableHdl) {
  return DozGenericInt16(3075, TableHdl);
}

// BufSize is sent and also given to the read of the reply. The bytes are taken out of the reply
// even when Buffer is null or R is negative. A record shorter than BufSize leaves the rest of
// Buffer as it was. DozTableCreateRelTable uses this to fetch the cursor's record.
int16_t TDozRemoteSession::DozTableGetRecord(int16_t TableHdl, void* Buffer, int32_t BufSize) {
  BeginRequest(3086);
  WriteT(TableHdl);
  F().WriteInt32(BufSize);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const std::vector<uint8_t> Bytes = F().ReadLPBytes(BufSize);
    if (Buffer != nullptr && !Bytes.empty()) std::memcpy(Buffer, Bytes.data(), Bytes.size());
    return R;
  });
}

int16_t TDozRemoteSession::DozTableSetRecord(int16_t TableHdl, const void* Buffer,
                                             int32_t BufSize) {
  BeginRequest(3088);
  WriteT(TableHdl);
  F().WriteInt32(BufSize);
  // A null Buffer sends an empty block after BufSize, the convention of DozTableSetRange;
  // otherwise Buffer must hold BufSize bytes.
  F().WriteLPData(Buffer, Buffer != nullptr ? BufSize : 0);
  return Result16();
}

int16_t TDozRemoteSession::DozTableEmpty(int16_t TableHdl) {
  return DozGenericInt16(3089, TableHdl);
}

int16_t TDozRemoteSession::DozTableGetEnumValue(int16_t TableHdl, int16_t FieldNo,
                                                const char16_t* Text) {
  BeginRequest(3090);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  WriteZT(Text);
  return Result16();
}

int16_t TDozRemoteSession::DozTableGetDataType(int16_t TableHdl, int16_t FieldNo) {
  BeginRequest(3094);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetAutoNo(int16_t TableHdl, int32_t RecordId) {
  BeginRequest(3096);
  WriteT(TableHdl);
  F().WriteInt32(RecordId);
  return Result16();
}

int16_t TDozRemoteSession::DozTableActivateFilter(int16_t TableHdl, bool Active) {
  BeginRequest(3100);
  WriteT(TableHdl);
  F().WriteInt16(Flag(Active));
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetIndex(int16_t TableHdl, const char16_t* IndexName,
                                            bool Reverse) {
  BeginRequest(3108);
  WriteT(TableHdl);
  WriteZT(IndexName);
  F().WriteInt16(Flag(Reverse));
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetSQLFilter(int16_t TableHdl, const char16_t* SQLFilter,
                                                int16_t Mode, bool Background) {
  BeginRequest(3109);
  WriteT(TableHdl);
  WriteZT(SQLFilter);
  F().WriteInt16(Mode);
  F().WriteInt16(Flag(Background));
  return Result16();
}

int32_t TDozRemoteSession::DozTableSetSequenceNo(int16_t TableHdl, uint32_t SequenceNo) {
  BeginRequest(3111);
  WriteT(TableHdl);
  F().WriteInt32(static_cast<int32_t>(SequenceNo));
  return Result32();
}

int16_t TDozRemoteSession::DozTableSortMarkedRecs(int16_t TableHdl,
                                                  const char16_t* IndexDescription) {
  BeginRequest(3112);
  WriteT(TableHdl);
  // Written with WriteLPW, whereas DozTableSetSortOrder writes its text with WriteZT; the form is
  // fixed for each request.
  WriteLPW(IndexDescription);
  return Result16();
}

int16_t TDozRemoteSession::DozTableGetRltnVersion(int16_t TableHdl) {
  return DozGenericInt16(3115, TableHdl);
}

int16_t TDozRemoteSession::DozTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId,
                                                char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(3116);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt32(RecordId);
  F().WriteInt16(MaxLen);
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozTableRefresh(int16_t TableHdl, bool CheckNet) {
  BeginRequest(3117);
  WriteT(TableHdl);
  F().WriteInt16(Flag(CheckNet));
  return Result16();
}

int16_t TDozRemoteSession::DozTableLocateRec3(int16_t TableHdl, const char16_t* Condition,
                                              uint16_t Mode) {
  BeginRequest(3118);
  WriteT(TableHdl);
  WriteZT(Condition);
  // The cast keeps all 16 bits: a Mode of 40000 goes as -25536.
  F().WriteInt16(static_cast<int16_t>(Mode));
  return Result16();
}

int16_t TDozRemoteSession::DozTableSetSortOrder(int16_t TableHdl, const char16_t* SortOrder) {
  BeginRequest(3119);
  WriteT(TableHdl);
  WriteZT(SortOrder);
  return Result16();
}

// ======== blobs ========

int32_t TDozRemoteSession::DozTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize,
                                               int16_t& BlobType) {
  BeginRequest(3500);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt32(MaxSize);
  return Exchange<int32_t>([&] {
    const int32_t R = F().ReadInt32();
    BlobType = static_cast<int16_t>(F().ReadWord());
    return R;
  });
}

// Reads the blob in pieces of at most kBlobReadChunk bytes, each a request of its own, then ends
// the transfer with request 3502. A Size of two and a half chunks gives three requests, at offsets
// of 0, 1 and 2 chunks, the last for half a chunk.
int16_t TDozRemoteSession::DozTablePerformGetBlob(int16_t TableHdl, void* Buffer, int32_t Size) {
  Size = std::max(Size, 0);
  // The chunks are kept until all are in, so that a failed transfer leaves Buffer as it was.
  std::vector<uint8_t> Blob(static_cast<size_t>(Size));
  int32_t Offset = 0;
  // The test stands at the end, so a Size of 0 still sends one request with length 0. Offset grows
  // by the Length asked for and therefore reaches Size exactly.
  do {
    const int32_t Length = std::min(kBlobReadChunk, Size - Offset);
    BeginRequest(3501);
    WriteT(TableHdl);
    F().WriteInt32(Offset);
    F().WriteInt32(Length);
    const int16_t R = SendRequest();
    if (R != 0) return R;
    const int16_t Read = ReadReply<int16_t>([&]() -> int16_t {
      // Read to get past the number in front of the data; its value is not used.
      F().ReadInt16();
      F().ReadData(Blob.data() + Offset, Length);
      return 0;
    });
    if (Read != 0) return Read;
    Offset += Length;
  } while (Offset < Size);
  BeginRequest(3502);
  WriteT(TableHdl);
  const int16_t Done = Result16();
  if (!FConn || !FConn->Connected()) return Done;  // the end of the transfer failed
  // Reached on a live connection whatever the sign of Done: all chunks are in, so the bytes are
  // handed over even when the closing request reports an error.
  if (Buffer != nullptr && Size > 0) std::memcpy(Buffer, Blob.data(), Blob.size());
  // A positive closing result is reduced to 0: Done 5 returns 0, Done -3 returns -3.
  return Done >= 0 ? int16_t{0} : Done;
}

// Writes a blob in three phases: request 3503 announces the field and the total size, 3504 sends
// each chunk with its offset, 3505 ends the transfer. The later requests carry no field number, so
// they depend on the announcement. Data must hold Size bytes when Size is not 0.
int16_t TDozRemoteSession::DozTableSetBlob(int16_t TableHdl, int16_t FieldNo, const void* Data,
                                           uint32_t Size) {
  const auto Total = static_cast<int32_t>(Size);
  BeginRequest(3503);
  WriteT(TableHdl);
  F().WriteInt16(FieldNo);
  F().WriteInt32(Total);
  const int16_t Started = Result16();
  // An empty blob is complete with the announcement: neither chunks nor the closing request are
  // sent, and Data is not touched, so it may be null. A refused start returns its error in the
  // same way.
  if (Started < 0 || Total <= 0) return Started;
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  int16_t Last = 0;
  for (int32_t Start = 0; Start < Total; Start += kBlobWriteChunk) {
    BeginRequest(3504);
    WriteT(TableHdl);
    F().WriteInt32(Start);
    // With a Total one byte above two chunks, the third request carries that 1 byte.
    F().WriteLPData(Bytes + Start, std::min(kBlobWriteChunk, Total - Start));
    Last = Result16();
    // The first refused chunk stops the loop but not the method: request 3505 below is still sent,
    // so the transfer that 3503 began gets its end.
    if (Last < 0) break;
  }
  BeginRequest(3505);
  WriteT(TableHdl);
  const int16_t Done = Result16();
  // A chunk's error takes precedence over that of the closing request. Last -5 and Done -7 return
  // -5; Last 0 and Done -7 return -7; with neither negative, the last chunk's result is returned.
  if (Last < 0) return Last;
  return Done < 0 ? Done : Last;
}

// ======== statements ========

int16_t TDozRemoteSession::DozStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col) {
  BeginRequest(4000);
  WriteT(StmtHdl);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // Row waits in a local until Col has been read, so neither output changes unless both numbers
    // arrived.
    const int32_t GotRow = F().ReadInt32();
    Col = F().ReadInt32();
    Row = GotRow;
    return R;
  });
}

int16_t TDozRemoteSession::DozStmtIsPrepared(int16_t StmtHdl) {
  return DozGenericInt16(4001, StmtHdl);
}

int16_t TDozRemoteSession::DozStmtSetCompat(int16_t StmtHdl, int16_t Compatibility) {
  BeginRequest(4002);
  WriteT(StmtHdl);
  F().WriteInt16(Compatibility);
  return Result16();
}

int16_t TDozRemoteSession::DozStmtUnprepare(int16_t StmtHdl) {
  return DozGenericInt16(4003, StmtHdl);
}

int16_t TDozRemoteSession::DozStmtSetSqlText(int16_t StmtHdl, const char16_t* SqlText) {
  BeginRequest(4004);
  WriteT(StmtHdl);
  // SQL text is written with WriteLPW, while parameter names use WriteZT.
  WriteLPW(SqlText);
  return Result16();
}

int16_t TDozRemoteSession::DozStmtAddParam(int16_t StmtHdl, const char16_t* ParamName,
                                           int16_t ParamType, int32_t ParamSpec) {
  BeginRequest(4005);
  WriteT(StmtHdl);
  WriteZT(ParamName);
  F().WriteInt16(ParamType);
  // ParamSpec has 32 bits as a parameter but 16 in the message, so its value has to fit an
  // int16_t.
  F().WriteInt16(static_cast<int16_t>(ParamSpec));
  return Result16();
}

int16_t TDozRemoteSession::DozStmtSetParam(int16_t StmtHdl, const char16_t* ParamName,
                                           const void* Value, int32_t Size) {
  // The value as wide text, read no further than the buffer's Size bytes when it is given.
  String Text;
  if (Value != nullptr) {
    const auto* Bytes = static_cast<const uint8_t*>(Value);
    // Size counts bytes and is halved into characters: a Size of 7 allows 3. A Size of 0 or less
    // sets no limit, and Value must then end with a zero character, which stops the loop. A null
    // Value skips this block and sends an empty text.
    const size_t Limit = Size > 0 ? static_cast<size_t>(Size) / 2 : SIZE_MAX;
    for (size_t I = 0; I < Limit; ++I) {
      char16_t C;
      // Copied by memcpy because Value is an untyped buffer that need not be aligned for char16_t.
      std::memcpy(&C, Bytes + I * 2, 2);
      // A zero ends the text even with room left: a Size of 20 whose buffer holds ab and a zero
      // sends ab.
      if (C == 0) break;
      Text.push_back(C);
    }
  }
  BeginRequest(4006);
  WriteT(StmtHdl);
  WriteZT(ParamName);
  F().WriteZTWideString(Text);
  // The caller's Size follows unchanged, in bytes; it is not the length of Text.
  F().WriteInt32(Size);
  return Result16();
}

int16_t TDozRemoteSession::DozStmtPrepare(int16_t StmtHdl, int16_t CursorType) {
  BeginRequest(4007);
  WriteT(StmtHdl);
  F().WriteInt16(CursorType);
  return Result16();
}

int32_t TDozRemoteSession::DozStmtExecute(int16_t StmtHdl) {
  return DozGenericInt32(4008, StmtHdl);
}

int16_t TDozRemoteSession::DozStmtCreateResultTableHdl(int16_t StmtHdl) {
  BeginRequest(4009);
  WriteT(StmtHdl);
  // The answer names a table and not a statement, so it becomes a table handle of this process,
  // for use with the table requests.
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozStmtDelete(int16_t StmtHdl) {
  return DozGenericInt16(4010, StmtHdl);
}

int16_t TDozRemoteSession::DozStmtClearParams(int16_t StmtHdl) {
  return DozGenericInt16(4011, StmtHdl);
}

}  // namespace doz
