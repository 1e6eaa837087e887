// DozQuery: TDozQuery, the dataset that runs SQL text through the engine's statement interface.
// Opened, it reads the statement's result set through a table cursor like a table; ExecSQL runs
// a statement without a result set. Parameters are written in the text as ":Name"; they live in
// Params and may take their values from the fields of another dataset (DataSource).
//
// A query is unprepared (no statement), prepared (a statement with its text, parameter
// declarations and result kind) or open (a table cursor on the result, which outlives the
// statement). Open and ExecSQL prepare for themselves and unprepare again when they found the
// query unprepared; every change of the SQL text closes and unprepares.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "components/DozDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Params.h"
#include "platform/runtime/StringList.h"

namespace components {

class TDozQuery;

// Framework error texts of the query component (part of the interface).
inline constexpr char16_t SDozNoSQLStatement[] = u"The SQL statement contains no text";
inline constexpr char16_t SDozUnknownParamType[] = u"Unknown SQL parameter type.";
inline constexpr char16_t SDozQueryCircularLink[] =
    u"DataSource property of query %s refers to a data source that is itself linked to %s";

// SQL text the engine refused to parse or prepare, with its 1-based row and column.
class EReradUVIError : public rtl::EDatabaseError {
 public:
  EReradUVIError(int16_t dozError, int16_t reason, int32_t row, int32_t col, const String& message)
      : EDatabaseError(message), FDozError(dozError), FReason(reason), FErrorRow(row), FErrorCol(col) {}
  static EReradUVIError CreateFmt(int16_t dozError, int16_t reason, int32_t row, int32_t col,
                                  const String& message, std::initializer_list<rtl::FormatArg> args) {
    return EReradUVIError(dozError, reason, row, col, rtl::Format(message, args));
  }
  int32_t ErrorRow() const { return FErrorRow; }
  int32_t ErrorCol() const { return FErrorCol; }
  int16_t DozError() const { return FDozError; }
  int16_t Reason() const { return FReason; }

 private:
  int16_t FDozError, FReason;
  int32_t FErrorRow, FErrorCol;
};

// An opened statement gave no result set; the message is the SQL text.
class ENoResultSet : public rtl::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The SQL text as a list of lines, with a change notification that runs once at the end of an
// update bracket.
class TQuerySQL {
 public:
  int Count() const { return FLines.Count(); }
  const String& operator[](int index) const { return FLines[index]; }
  const rtl::TStringList& Lines() const { return FLines; }
  int Add(const String& line);
  void Clear();
  // Every line followed by CR LF.
  String Text() const { return FLines.Text(); }
  void SetText(std::u16string_view text);
  void Assign(const rtl::TStringList& lines);
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  std::function<void()> OnChange;

 private:
  void Changed();
  rtl::TStringList FLines;
  int FUpdateCount = 0;
  bool FPendingChange = false;
};

// The link of a query to the dataset its parameters come from: a new current record of that
// dataset runs the open query again.
class TQueryDataLink : public data::TDetailDataLink {
 public:
  explicit TQueryDataLink(TDozQuery* query) : FQuery(query) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(data::TField* field) override;
  void CheckBrowseMode() override;
  data::TDataSet* GetDetailDataSet() const override;

 private:
  void RefreshParams();
  TDozQuery* FQuery;
};

// The text and length handed to the engine for one parameter value: null is empty with length
// -1; a blob is (size + 3) div 2 wide characters, 0 first, then the raw bytes, with length
// size + 2. Raises "Unknown SQL parameter type." for a value of no supported kind.
struct TParamText {
  std::u16string Text;
  int32_t Length = 0;
};
TParamText ParamValueText(const data::TParam& param);
// The engine's column type for a parameter type (-99 when it has none).
int16_t ParamEngineType(data::TFieldType type);
// The part of `sql` from the start of line `row` up to column `col` (both 1-based, the column
// excluded); lines end at CR, LF or CR LF. Empty when the row or column does not exist.
String SqlBeforeErrorPos(const String& sql, int32_t row, int32_t col);

class TDozQuery : public TDozDataSet {
 public:
  explicit TDozQuery(rtl::TComponent* owner = nullptr);
  ~TDozQuery() override;

  // ---- text ----
  TQuerySQL& SQL() { return FSQL; }
  // A different text closes and unprepares, then replaces SQL (one change step).
  void SetSQL(const rtl::TStringList& value);
  const String& SQLW() const { return FSQLW; }
  void SetSQLW(const String& value);
  // The text with each parameter replaced by '?'.
  const String& Text() const { return FText; }
  bool ParamCheck = true;

  // ---- parameters ----
  data::TParams& Params() { return FParams; }
  // Copies the values of `value` into Params by name.
  void SetParams(const data::TParams& value) { FParams.AssignValues(value); }
  data::TParam* ParamByName(const String& name) { return FParams.ParamByName(name); }
  int ParamCount() const { return FParams.Count(); }
  data::TDataSource* GetDataSource() const override { return FDataLink.DataSource(); }
  // Refuses a source that is itself linked to this query.
  void SetDataSource(data::TDataSource* value);

  // ---- options ----
  bool Local() const { return true; }
  bool RequestLive = true;
  bool RequestStable = false;
  bool UniDirectional = false;

  // ---- running ----
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool value) { value ? Prepare() : UnPrepare(); }
  void Prepare();
  void UnPrepare();
  void ExecSQL();
  int32_t RowsAffected() const { return FRowsAffected; }
  int16_t StmtHandle() const { return FStmtHandle; }
  // Closes the query and releases its statement.
  virtual void Disconnect();
  // Releases the answer ExecSQL kept of a statement with a result (see TKeptAnswer).
  void ReleaseKeptResults() override;

 protected:
  void OpenCursorHandle() override;
  void InternalOpen() override;
  void InternalClose() override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TQueryDataLink;
  void QueryChanged();
  void SetParamsFromDataSource();
  void PassParams();
  void CheckPrepareResult(int16_t code, int16_t session);
  [[noreturn]] void RaiseSqlError(int16_t code, int16_t session);
  // The parameters as the engine would get them: names, types and value texts.
  String ParamsKey() const;
  void KeepAnswer(int16_t session, int32_t rows);
  bool TakeKeptAnswer(int16_t session);

  // The result of a SELECT that ExecSQL ran unprepared in a local session. Opening the query
  // next takes it instead of running the statement again, when the text and the parameter
  // values are the same and no page of this process has changed since (a write of any table,
  // the result's own included, moves that count). Released by any other step of the query
  // and before the database closes its session.
  struct TKeptAnswer {
    int16_t Cursor = 0;        // the result's table handle; 0: nothing kept
    int16_t Session = 0;       // the session the handle belongs to
    String Sql, Params;        // the text and ParamsKey it was run with
    int32_t Rows = 0;          // RowsAffected of that run
    uint64_t PageChanges = 0;  // the engine's page contents change count after the run
  };

  data::TParams FParams;
  int16_t FStmtHandle = 0;
  TQuerySQL FSQL;
  String FSQLW;
  String FText;
  TQueryDataLink FDataLink{this};
  bool FPrepared = false;
  bool FSQLWChanging = false;
  int32_t FRowsAffected = 0;
  TKeptAnswer FKept;
};

}  // namespace components
