/*
 * Runs SQL statements and presents their result tables as a dataset. A change of the SQL lines
 * drops the current statement and reparses the parameters. Opening fills unbound parameters from
 * the master dataset, then either takes over the cursor kept by a preceding ExecSQL or prepares,
 * passes the parameters as text and executes. The resulting cursor becomes FTableHdl, on which the
 * base dataset works. A statement prepared only for one run is removed after it, and FPrepared
 * records which case applies.
 */
#include "components/DozQuery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "components/DozDataTypes.h"
#include "components/DozDatabase.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/storage/DozPageMan.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Format.h"

namespace components {

using namespace data;

namespace {

// Limits a 32-bit code to the 16 bits the error routines take. 40000 becomes 32767; a bare cast
// would wrap it to a negative number.
int16_t Clamp16(int32_t code) { return static_cast<int16_t>(std::clamp<int32_t>(code, -32768, 32767)); }

String Ascii(const char* text) { return String(text, text + std::strlen(text)); }

// "." as decimal point; whole numbers without decimals, else 15 minus the integer digits
// decimals with the trailing zeros removed.
String FloatText(double value) {
  char buffer[400];
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e300) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return Ascii(buffer);
  }
  const double whole = std::trunc(std::fabs(value));
  // A value below 1 counts as having one integer digit, which also keeps 0 away from the
  // logarithm. For 1234.5 there are 4 digits and so 11 decimals, and trimming the zeros leaves
  // 1234.5.
  const int integerDigits = whole < 1 ? 1 : static_cast<int>(std::floor(std::log10(whole))) + 1;
  const int decimals = std::max(0, 15 - integerDigits);
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  String text = Ascii(buffer);
  // Zeros are removed only behind a point. 123456789012340.5 is printed with 0 decimals, and the
  // final zero of its integer part must stay.
  if (text.find(u'.') != String::npos) {
    while (!text.empty() && text.back() == u'0') text.pop_back();
    if (!text.empty() && text.back() == u'.') text.pop_back();
  }
  return text;
}

// The engine reads the digits after "." as whole milliseconds: always three of them.
String DateText(TDateTime value) {
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(value, y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04u", unsigned{d}, unsigned{m}, unsigned{y});
  return Ascii(buffer);
}
String TimeText(TDateTime value) {
  uint16_t h = 0, n = 0, s = 0, z = 0;
  rtl::DecodeTime(value, h, n, s, z);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%03u", unsigned{h}, unsigned{n}, unsigned{s}, unsigned{z});
  return Ascii(buffer);
}
String DateTimeText(TDateTime value) {
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(value, y, m, d);
  char buffer[32];
  // Day and month are not padded here, unlike in DateText: 5 March 2024 gives 5.3.2024_ followed
  // by the time.
  std::snprintf(buffer, sizeof buffer, "%u.%u.%04u_", unsigned{d}, unsigned{m}, unsigned{y});
  return Ascii(buffer) + TimeText(value);
}

// Packs the low byte of each character behind two zero bytes, and Length counts bytes, those two
// included. Five characters take (5 + 3) / 2 = 4 code units, or 8 bytes: 2 leading, 5 of data and
// 1 spare, with Length 7.
TParamText BlobForm(const String& value) {
  const size_t size = value.size();
  TParamText result;
  result.Text.assign((size + 3) / 2, u'\0');
  auto* bytes = reinterpret_cast<uint8_t*>(result.Text.data()) + 2;
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value[i] & 0xFF);
  result.Length = static_cast<int32_t>(size + 2);
  return result;
}

TParamText Plain(String text) {
  TParamText result;
  // Here Length counts code units and equals the text's size. In BlobForm the two always differ,
  // and PassParams tells the forms apart by that.
  result.Length = static_cast<int32_t>(text.size());
  result.Text = std::move(text);
  return result;
}

}  // namespace

// ======== the SQL lines ========

int TQuerySQL::Add(const String& line) {
  const int index = FLines.Add(line);
  Changed();
  return index;
}

void TQuerySQL::Clear() {
  FLines.Clear();
  Changed();
}

void TQuerySQL::SetText(std::u16string_view text) {
  FLines.SetText(text);
  Changed();
}

void TQuerySQL::Assign(const rtl::TStringList& lines) {
  FLines.Assign(lines);
  Changed();
}

void TQuerySQL::EndUpdate() {
  // Only the outermost EndUpdate reports, and only if something changed meanwhile. A call without
  // a matching BeginUpdate is ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FPendingChange) Changed();
}

void TQuerySQL::Changed() {
  if (FUpdateCount > 0) {
    FPendingChange = true;
    return;
  }
  // Cleared before the callback, so a change made inside it can be recorded anew.
  FPendingChange = false;
  if (OnChange) OnChange();
}

// ======== parameter values ========

// A parameter is declared with the engine code its field type is stored under.
int16_t ParamEngineType(TFieldType type) { return FieldTypeToEngineCode(type); }

TParamText ParamValueText(const TParam& param) {
  const Variant& value = param.Value();
  switch (value.VarType()) {
    case varEmpty:
    // Length -1 marks null, which keeps it distinct from an empty text of length 0.
    case varNull: return TParamText{String(), -1};
    case varBoolean: return Plain(value.AsBoolean() ? u"true" : u"false");
    case varInteger:
    case varInt64: return Plain(value.AsString());
    case varDouble: return Plain(FloatText(value.AsFloat()));
    case varDate: {
      const TDateTime dateTime = value.AsDateTime();
      const double day = std::trunc(dateTime);
      // A declared time or date type decides the form. For other types the value does: 0.25 has
      // day 0 and is sent as 06:00:00.000, a whole number as a date, and 2.5 as
      // 1.1.1900_12:00:00.000.
      if (param.DataType() == ftTime) return Plain(TimeText(dateTime));
      if (param.DataType() == ftDate) return Plain(DateText(dateTime));
      if (day == 0) return Plain(TimeText(dateTime));
      if (dateTime == day) return Plain(DateText(dateTime));
      return Plain(DateTimeText(dateTime));
    }
    case varString:
      if (param.DataType() == ftBlob) return BlobForm(value.AsString());
      return Plain(value.AsString());
    default: DatabaseError(SDozUnknownParamType);
  }
}

// Returns the part of line `row` in front of column `col`, both counted from 1. In a text of
// SELECT *, a CR LF pair and FROM x, row 2 and column 6 skip 10 characters and yield the five of
// "FROM ". A position outside the text gives an empty string.
String SqlBeforeErrorPos(const String& sql, int32_t row, int32_t col) {
  if (row < 1 || col < 1) return String();
  size_t start = 0;
  for (int32_t line = 1; line < row; ++line) {
    const size_t brk = sql.find_first_of(u"\r\n", start);
    if (brk == String::npos) return String();
    // CR LF is one line break, and so is a single CR or LF; counting the pair twice would shift
    // the rows.
    start = brk + ((sql[brk] == u'\r' && brk + 1 < sql.size() && sql[brk + 1] == u'\n') ? 2 : 1);
  }
  size_t end = sql.find_first_of(u"\r\n", start);
  if (end == String::npos) end = sql.size();
  const size_t wanted = static_cast<size_t>(col) - 1;
  if (wanted > end - start) return String();
  return sql.substr(start, wanted);
}

// ======== the data link ========

data::TDataSet* TQueryDataLink::GetDetailDataSet() const { return FQuery; }

void TQueryDataLink::ActiveChanged() { RefreshParams(); }

void TQueryDataLink::RecordChanged(TField* field) {
  // A null field stands for a change of the whole record; a change in a single master field does
  // not reopen the query.
  if (field == nullptr) RefreshParams();
}

void TQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TQueryDataLink::RefreshParams() {
  TDataSet* master = DataSet();
  // Only an open query follows its master, and a master whose search key is being entered has no
  // record to follow.
  if (!FQuery->Active() || master == nullptr || !master->Active() || master->State() == dsSetKey) return;
  FQuery->DisableControls();
  try {
    // Reopening is what rebinds the parameters, since OpenCursorHandle reads them from the master.
    // The controls are enabled again on both paths because the calls must balance.
    FQuery->Close();
    FQuery->Open();
  } catch (...) {
    FQuery->EnableControls();
    throw;
  }
  FQuery->EnableControls();
}

// ======== the query ========

TDozQuery::TDozQuery(rtl::TComponent* owner) : TDozDataSet(owner) {
  FSQL.OnChange = [this] { QueryChanged(); };
}

TDozQuery::~TDozQuery() {
  // The callback captures this object, so it is removed before the teardown begins.
  FSQL.OnChange = nullptr;
  ReleaseKeptResults();
  CloseBeforeDestroy();
  UnPrepare();
}

void TDozQuery::Disconnect() {
  ReleaseKeptResults();
  Close();
  UnPrepare();
}

void TDozQuery::QueryChanged() {
  Disconnect();
  const String text = FSQL.Text();
  if (ParamCheck) {
    TParams list;
    FText = list.ParseSQL(text, true);
    // Values already set are carried into the newly parsed list before it replaces the old one;
    // otherwise each edit of the SQL would lose them.
    list.AssignValues(FParams);
    FParams.Clear();
    FParams.Assign(list);
  } else {
    FText = text;
  }
  DataEvent(dePropertyChange);
  // During SetSQLW, FSQLW already holds the caller's own text and must not be replaced by the one
  // rebuilt from the lines.
  if (!FSQLWChanging) FSQLW = text;
}

void TDozQuery::SetSQL(const rtl::TStringList& value) {
  if (value.Text() == FSQL.Text()) return;
  Disconnect();
  // The bracket joins the changes into a single QueryChanged call.
  FSQL.BeginUpdate();
  FSQL.Assign(value);
  FSQL.EndUpdate();
}

void TDozQuery::SetSQLW(const String& value) {
  if (value == FSQLW) return;
  Disconnect();
  FSQLW = value;
  FSQLWChanging = true;
  try {
    FSQL.BeginUpdate();
    FSQL.SetText(value);
    FSQL.EndUpdate();
  } catch (...) {
    FSQLWChanging = false;
    throw;
  }
  FSQLWChanging = false;
}

void TDozQuery::SetDataSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) DatabaseErrorFmt(SDozQueryCircularLink, {Name(), Name()});
  if (TDataSource* old = FDataLink.DataSource()) old->RemoveFreeNotification(this);
  FDataLink.SetDataSource(value);
  if (value != nullptr) value->FreeNotification(this);
}

void TDozQuery::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TDozDataSet::Notification(component, operation);
  if (operation == rtl::TOperation::opRemove && component != nullptr && component == FDataLink.DataSource())
    FDataLink.SetDataSource(nullptr);
}

// ---- preparing ----

void TDozQuery::RaiseSqlError(int16_t code, int16_t session) {
  int32_t row = 0, col = 0;
  doz::DozStmtGetErrorPos(FStmtHandle, row, col);
  char16_t format[256] = {};
  doz::DozGetErrorMsg(-59, format, 255);
  int16_t reason = 0;
  char16_t message[256] = {};
  doz::DozSessGetLastError(session, reason, message, 255);
  // The message for code -59 serves as a format string that takes the row and the column. The
  // exception adds the SQL in front of that position and the session's last message.
  const String first = rtl::Format(format, {row, col});
  throw EReradUVIError::CreateFmt(code, static_cast<int16_t>(std::abs(reason)), row, col, u"%s: \r\n%s\r\n%s.",
                                  {first, SqlBeforeErrorPos(FSQLW, row, col), String(message)});
}

void TDozQuery::CheckPrepareResult(int16_t code, int16_t session) {
  if (code == -59) RaiseSqlError(code, session);
  if (code < 0) RaiseDozError(session, u"Preparing SQL statement", code);
}

void TDozQuery::Prepare() {
  if (FPrepared) UnPrepare();
  ConnectDatabase();
  const int16_t session = SessionHandle();
  const int16_t handle = doz::DozSessCreateStatement(session);
  if (handle <= 0) RaiseDozError(session, u"Preparing SQL statement", handle == 0 ? int16_t{-101} : handle);
  FStmtHandle = handle;
  CheckPrepareResult(doz::DozStmtSetSqlText(FStmtHandle, FSQLW.c_str()), session);
  for (int i = 0; i < FParams.Count(); ++i) {
    const TParam* param = FParams.Items(i);
    const int16_t type = ParamEngineType(param->DataType());
    // Only engine types 1 and 18 are declared with a size. An explicit Size wins, otherwise the
    // current value's length counts: abc gives 3 and null gives 0.
    int32_t size = 0;
    if (type == 1 || type == 18)
      size = param->Size > 0 ? param->Size : static_cast<int32_t>(param->IsNull() ? 0 : param->AsString().size());
    doz::DozStmtAddParam(FStmtHandle, param->Name().c_str(), type, size);
  }
  // The kind is 0 for a result that is not live, 1 for live and stable, and 2 for live without
  // RequestStable.
  const int16_t kind = !RequestLive ? 0 : (RequestStable ? 1 : 2);
  CheckPrepareResult(doz::DozStmtPrepare(FStmtHandle, kind), session);
  FPrepared = true;
}

void TDozQuery::UnPrepare() {
  if (FPrepared) {
    FPrepared = false;
    doz::DozStmtUnprepare(FStmtHandle);
  }
  // Tested apart from FPrepared, because a failed Prepare leaves a handle that was created but
  // never marked as prepared.
  if (FStmtHandle > 0) {
    doz::DozStmtDelete(FStmtHandle);
    FStmtHandle = 0;
  }
}

// ---- running ----

void TDozQuery::PassParams() {
  doz::DozStmtClearParams(FStmtHandle);
  // Every text is formed first, so a value of no supported kind runs nothing.
  std::vector<TParamText> texts;
  texts.reserve(static_cast<size_t>(FParams.Count()));
  for (int i = 0; i < FParams.Count(); ++i) texts.push_back(ParamValueText(*FParams.Items(i)));
  for (int i = 0; i < FParams.Count(); ++i) {
    const TParam* param = FParams.Items(i);
    const TParamText& text = texts[static_cast<size_t>(i)];
    const int16_t result = doz::DozStmtSetParam(FStmtHandle, param->Name().c_str(), text.Text.c_str(), text.Length);
    // The message names the text handed over; a blob's raw form is shown as its value.
    const bool blob = text.Length >= 0 && static_cast<size_t>(text.Length) != text.Text.size();
    if (result < 0)
      RaiseDozErrorFmt(SessionHandle(), u"Cannot set parameter \"%s\" to \"%s\"",
                       {param->Name(), blob ? param->AsString() : text.Text}, result);
  }
}

void TDozQuery::SetParamsFromDataSource() {
  TDataSet* source = FDataLink.DataSet();
  if (source == nullptr) return;
  source->UpdateFieldDefs();
  for (int i = 0; i < FParams.Count(); ++i) {
    TParam* param = FParams.Items(i);
    // Parameters bound by the caller keep their values. Those filled from the master are marked
    // unbound again below, so that the next opening reads them afresh.
    if (param->Bound) continue;
    param->AssignField(*source->FieldByName(param->Name()));
    param->Bound = false;
  }
}

void TDozQuery::OpenCursorHandle() {
  if (FSQLW.empty()) DatabaseError(SDozNoSQLStatement, this);
  ConnectDatabase();
  const int16_t session = SessionHandle();
  const bool wasPrepared = FPrepared;
  int32_t result = 0;
  int16_t cursor = 0;
  try {
    // Bound first, so that a statement prepared here declares the sizes of the values it runs with.
    if (FDataLink.DataSource() != nullptr) SetParamsFromDataSource();
    // The kept answer serves only a query that is not prepared. On a mismatch it is released in
    // the next step and the statement runs normally.
    if (!FPrepared && TakeKeptAnswer(session)) return;
    ReleaseKeptResults();
    if (!FPrepared) Prepare();
    PassParams();
    result = doz::DozStmtExecute(FStmtHandle);
    if (result < 0) {
      FRowsAffected = -1;
    } else {
      FRowsAffected = result;
      cursor = doz::DozStmtCreateResultTableHdl(FStmtHandle);
    }
  } catch (...) {
    if (!wasPrepared) UnPrepare();
    throw;
  }
  // The cursor stays in use after its statement is gone, and the results are already in local
  // variables, so cleanup comes before any error is raised.
  if (!wasPrepared) UnPrepare();
  if (result < 0) RaiseDozError(session, u"Opening RuzozAZ query", Clamp16(result));
  if (cursor < 0) RaiseDozError(session, u"Opening RuzozAZ query", cursor);
  // Zero means that the statement ran but produced no result table, which is reported by an
  // exception of its own.
  if (cursor == 0) throw ENoResultSet(FSQLW);
  FTableHdl = cursor;
  FOutOfTableState = ootBOT;
}

void TDozQuery::InternalOpen() {
  TDozDataSet::InternalOpen();
  // Has to follow the inherited opening, so that this value is the one that stays.
  if (!RequestLive) FCanModify = false;
}

void TDozQuery::InternalClose() {
  // Closing also drops a statement the caller prepared, so a later opening prepares again.
  if (FPrepared) UnPrepare();
  TDozDataSet::InternalClose();
}

void TDozQuery::ExecSQL() {
  CheckInactive();
  ReleaseKeptResults();
  if (FSQLW.empty()) DatabaseError(SDozNoSQLStatement, this);
  ConnectDatabase();
  const int16_t session = SessionHandle();
  const bool wasPrepared = FPrepared;
  int32_t result = 0;
  // The statement goes before the database reference: an automatic database may be freed with it.
  // A kept answer keeps the query among the database's clients, so that it is released before
  // the session closes.
  const auto finish = [&] {
    if (!wasPrepared) UnPrepare();
    if (FKept.Cursor > 0) {
      // The count is taken after the statement has been removed, so page changes up to this point
      // do not invalidate the answer; later ones do.
      FKept.PageChanges = doz::PageContentsChangeCount();
    } else {
      UnregisterFromDatabase();
    }
  };
  try {
    if (!FPrepared) Prepare();
    RegisterWithDatabase();
    PassParams();
    result = doz::DozStmtExecute(FStmtHandle);
    FRowsAffected = result < 0 ? -1 : result;
    // An answer is kept only for a successful statement that was prepared just for this run and
    // whose handle is classed as local.
    if (result >= 0 && !wasPrepared && doz::ClassifyStmtHdl(FStmtHandle) == doz::hcLocal) KeepAnswer(session, result);
  } catch (...) {
    // Released before finish runs, which then finds no kept cursor and unregisters the query from
    // the database.
    ReleaseKeptResults();
    finish();
    throw;
  }
  finish();
  if (result < 0) RaiseDozError(session, u"Executing SQL statement", Clamp16(result));
}

// ---- the answer ExecSQL keeps ----

String TDozQuery::ParamsKey() const {
  String key;
  for (int i = 0; i < FParams.Count(); ++i) {
    const TParam* param = FParams.Items(i);
    const TParamText text = ParamValueText(*param);
    key += param->Name();
    // The type and both lengths keep neighbouring values from running together and separate null
    // (-1, 0) from an empty text (0, 0).
    key += rtl::Format(u"\t%d\t%d\t%d\t", {static_cast<int>(ParamEngineType(param->DataType())), text.Length,
                                            static_cast<int>(text.Text.size())});
    key += text.Text;
  }
  return key;
}

void TDozQuery::KeepAnswer(int16_t session, int32_t rows) {
  const int16_t cursor = doz::DozStmtCreateResultTableHdl(FStmtHandle);
  if (cursor <= 0) return;  // no result, or none to be had: the opening runs the statement
  // The page count is 0 only until finish in ExecSQL fills it in.
  FKept = TKeptAnswer{cursor, session, FSQLW, ParamsKey(), rows, 0};
}

bool TDozQuery::TakeKeptAnswer(int16_t session) {
  // Session, SQL text, page count and parameters must all match. The key is compared last because
  // building it formats every parameter.
  if (FKept.Cursor <= 0 || FKept.Session != session || FKept.Sql != FSQLW ||
      FKept.PageChanges != doz::PageContentsChangeCount() || FKept.Params != ParamsKey())
    return false;
  FTableHdl = FKept.Cursor;
  FRowsAffected = FKept.Rows;
  FOutOfTableState = ootBOT;
  // The dataset now owns the cursor; clearing the record keeps ReleaseKeptResults from deleting
  // it.
  FKept = TKeptAnswer{};
  return true;
}

void TDozQuery::ReleaseKeptResults() {
  if (FKept.Cursor <= 0) return;
  const int16_t cursor = FKept.Cursor;
  // If the database no longer has the session the cursor came from, the cursor is only forgotten,
  // as its handle means nothing in another session.
  const bool live = FDatabase != nullptr && FDatabase->Handle() == FKept.Session;
  FKept = TKeptAnswer{};
  if (live) doz::DozTableDelete(cursor);
  if (!Active()) UnregisterFromDatabase();
}

// ======== the database's short form ========

int32_t TDozDatabase::Execute(const String& sql, const TParams* params) {
  TDozQuery query;
  query.SetDatabaseName(DatabaseName());
  // The text comes before the parameters, because setting it rebuilds the parameter list. With no
  // parameters given, even those just parsed are cleared.
  query.SQL().SetText(sql);
  if (params != nullptr)
    query.SetParams(*params);
  else
    query.Params().Clear();
  query.ExecSQL();
  return query.RowsAffected();
}

}  // namespace components
