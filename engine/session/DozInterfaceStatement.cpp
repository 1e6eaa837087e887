// DozInterfaceStatement: the flat interface's statement functions (see the header). A local
// statement is a TDozStatement of the SQL layer kept in the interface's statement list.
#include "engine/session/DozInterfaceStatement.h"

#include <limits>
#include <memory>

#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/sql/DozStatement.h"

namespace doz {

namespace {

// The statement list's entry for an SQL statement; it belongs to the session of its catalog.
class TDozListedStatement : public TDozInterfaceStatement {
 public:
  explicit TDozListedStatement(TDozCatalog& Catalog) : FStatement(Catalog) {}
  int16_t SessionHdl() const override { return FStatement.Catalog().Services().SessionHdl(); }
  TDozStatement& Statement() { return FStatement; }

 private:
  TDozStatement FStatement;
};

}  // namespace

TDozStatement* GetSqlStatement(int16_t StmtHdl) {
  if (ClassifyStmtHdl(StmtHdl) != hcLocal) return nullptr;
  auto* Listed = dynamic_cast<TDozListedStatement*>(GetStatementByHdl(StmtHdl));
  return Listed != nullptr ? &Listed->Statement() : nullptr;
}

namespace {

// The dispatch rule of a statement function: Local on the statement of a local handle, Remote on
// the remote session of a remote one, -104 for an invalid one. An entry of the list that is no SQL
// statement serves nothing and counts as invalid.
template <typename TResult, typename TRemote, typename TLocal>
TResult DispatchStatement(int16_t StmtHdl, TRemote&& Remote, TLocal&& Local) {
  switch (ClassifyStmtHdl(StmtHdl)) {
    case hcLocal:
      if (TDozStatement* Statement = GetSqlStatement(StmtHdl))
        return static_cast<TResult>(Local(*Statement));
      return -104;
    case hcRemote:
      return static_cast<TResult>(Remote(RemoteSessionOf(GetStmtSessionHdl(StmtHdl))));
    default:
      return -104;
  }
}

// Setting the text, preparing and executing start from no last error, so a success leaves none
// behind (an index file rebuilt on the way records its missing file, for one).
void ClearStatementError(TDozStatement& S) { S.Catalog().Services().ClearLastError(); }

// The statement's kind of result for the interface's cursor type; none for an unknown one.
bool CursorTypeOf(int16_t CursorType, TDozCursorType& Type) {
  switch (CursorType) {
    case 0:
      Type = tctStatic;
      return true;
    case 1:
      Type = tctKeySet;
      return true;
    case 2:
      Type = tctLiveResult;
      return true;
    default:
      return false;
  }
}

}  // namespace

// ======== creating and freeing ========

int16_t DozSessCreateStatement(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessCreateStatement(); };
  return DispatchSession<int16_t>(SessHdl, Remote, [](TDozLocalSession& S) -> int16_t {
    // A statement works on the open database; a session without one is no valid session here.
    if (!S.IsOpen()) return -105;
    return AddStatement(std::make_unique<TDozListedStatement>(S.Catalog()));
  });
}

int16_t DozStmtDelete(int16_t StmtHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozStmtDelete(StmtHdl); };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [&](TDozStatement&) -> int16_t {
    FreeStatement(StmtHdl);
    return 0;
  });
}

// ======== text and parameters ========

int16_t DozStmtSetSqlText(int16_t StmtHdl, const char16_t* SqlText) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozStmtSetSqlText(StmtHdl, SqlText); };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [&](TDozStatement& S) -> int16_t {
    ClearStatementError(S);
    try {
      return S.SetText(ApiString(SqlText));
    } catch (...) {
      return RecordApiException(S.Catalog().Services());
    }
  });
}

int16_t DozStmtAddParam(int16_t StmtHdl, const char16_t* ParamName, int16_t ParamType,
                        int32_t ParamSpec) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozStmtAddParam(StmtHdl, ParamName, ParamType, ParamSpec);
  };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [&](TDozStatement& S) {
    // A code beyond the statement's 8-bit column types names no type: the first value gives one.
    const bool Fits = ParamType >= std::numeric_limits<int8_t>::min() &&
                      ParamType <= std::numeric_limits<int8_t>::max();
    // A refused declaration (-71) is passed on, so the caller learns that the first one holds.
    return S.AddParameter(ApiString(ParamName), Fits ? static_cast<int8_t>(ParamType) : int8_t{0},
                          ParamSpec);
  });
}

int16_t DozStmtClearParams(int16_t StmtHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozStmtClearParams(StmtHdl); };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [](TDozStatement& S) -> int16_t {
    S.ClearParams();
    return 0;
  });
}

int16_t DozStmtSetParam(int16_t StmtHdl, const char16_t* ParamName, const void* Value,
                        int32_t Size) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozStmtSetParam(StmtHdl, ParamName, Value, Size);
  };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [&](TDozStatement& S) -> int16_t {
    // Without a value buffer there is nothing to read: the parameter becomes null.
    if (Value == nullptr) return S.SetParamValue(ApiString(ParamName), nullptr, -1);
    return S.SetParamValue(ApiString(ParamName), Value, Size);
  });
}

// ======== running ========

int16_t DozStmtPrepare(int16_t StmtHdl, int16_t CursorType) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozStmtPrepare(StmtHdl, CursorType); };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [&](TDozStatement& S) -> int16_t {
    TDozCursorType Type;
    if (CursorTypeOf(CursorType, Type)) S.SetRequestedCursorType(Type);
    ClearStatementError(S);
    try {
      return S.Prepare() < 0 ? int16_t{-64} : int16_t{0};
    } catch (...) {
      // As after a refused preparation, nothing stays half prepared.
      S.Unprepare();
      return -102;
    }
  });
}

int32_t DozStmtExecute(int16_t StmtHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozStmtExecute(StmtHdl); };
  return DispatchStatement<int32_t>(StmtHdl, Remote, [](TDozStatement& S) -> int32_t {
    ClearStatementError(S);
    try {
      return S.Execute();
    } catch (...) {
      return RecordApiException(S.Catalog().Services());
    }
  });
}

int16_t DozStmtUnprepare(int16_t StmtHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozStmtUnprepare(StmtHdl); };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [](TDozStatement& S) -> int16_t {
    S.Unprepare();
    return 0;
  });
}

// ======== results ========

int16_t DozStmtCreateResultTableHdl(int16_t StmtHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozStmtCreateResultTableHdl(StmtHdl);
  };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [](TDozStatement& S) -> int16_t {
    const TDozRltnIdx Result = S.GetResultRltnIdx();
    if (Result <= 0) return 0;
    const int16_t TableHdl = DozTableCreate(S.Catalog().CalcRltnHdl(Result), u"ResultTable");
    if (TableHdl < 1) return TableHdl;
    // Bit 7 set (255: none chosen) leaves the cursor in the relation's own order.
    // A query's result is in its own order already (kNativeSortNo), which has no index file.
    const uint8_t IndexNo = S.GetResultIndexNo();
    if ((IndexNo & 0x80) == 0 && IndexNo != kNativeSortNo) {
      TDozCursor& Cursor = *GetCursor(TableHdl);
      // An index that cannot be set leaves the record order; the rows are all there.
      if (TDozIndexFile* Index = Cursor.Relation().GetIndexFile(IndexNo))
        Cursor.SetIndex(Index->Name(), false);
    }
    return TableHdl;
  });
}

int16_t DozStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozStmtGetErrorPos(StmtHdl, Row, Col);
  };
  return DispatchStatement<int16_t>(StmtHdl, Remote, [&](TDozStatement& S) -> int16_t {
    Row = S.LastErrorRow();
    Col = S.LastErrorCol();
    return 0;
  });
}

}  // namespace doz
