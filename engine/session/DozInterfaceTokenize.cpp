// DozInterfaceTokenize: the flat interface's two compile functions, which turn an expression or
// a condition of the procedural language into P-code for the caller (see DozInterface.h).
#include <cstring>

#include "engine/foundation/dwMemory.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceSupport.h"

namespace doz {

namespace {

// Sets the session's environment to the relations of the handles: 0, -105 or -101.
int16_t PrepareEnvironment(TDozLocalSession& S, int16_t SessHdl, const TDozTableHdlList& TableHdls) {
  if (!S.IsOpen() || S.DbEnvironment() == nullptr) return -105;
  S.Services().ClearLastError();
  TDozRltnIdxSet Available;
  TDozRltnIdx Primary = 0;
  if (TableHdls.empty()) {
    Available = S.Catalog().LegalFiles();
  } else {
    for (int16_t Hdl : TableHdls) {
      TDozCursor* Cursor = ClassifyTableHdl(Hdl) == hcLocal ? GetCursor(Hdl) : nullptr;
      if (Cursor == nullptr || CursorSessionHdl(Hdl) != SessHdl) return -101;
      if (Primary == 0) Primary = Cursor->RltnIdx();
      Available.set(static_cast<size_t>(Cursor->RltnIdx()));
    }
  }
  S.DbEnvironment()->SetAvailableRltnIdxs(Available);
  S.DbEnvironment()->SetPrimaryRltnIdx(Primary);
  return 0;
}

// Records a compile failure as the session's last error. A plain exception of the compiler
// ("Unterminated string", "Not enough parameters", ...) is recorded as a syntax error (25).
void RecordCompileError(TDozLocalSession& S) {
  try {
    throw;
  } catch (const EDozEngine& E) {
    S.Services().SetLastError(E);
  } catch (const Exception& E) {
    S.Services().SetLastError(25, E.Message());
  }
}

// Writes the length and the code: 0, or -103 (nothing written) when they do not fit.
int16_t WriteTokens(const std::string& Code, uint8_t* Tokens, int32_t BufferSize) {
  if (Tokens == nullptr || static_cast<int64_t>(BufferSize) < static_cast<int64_t>(Code.size()) + 4) return -103;
  TdwMemory::WriteInt32(Tokens, 0, static_cast<int32_t>(Code.size()));
  if (!Code.empty()) std::memcpy(Tokens + 4, Code.data(), Code.size());
  return 0;
}

}  // namespace

int16_t DozSessTokenize(int16_t SessHdl, int16_t ContextClassId, const TDozTableHdlList& TableHdls,
                        uint8_t* Tokens, const char16_t* Source, int32_t BufferSize) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessTokenize(ContextClassId, TableHdls, Tokens, Source, BufferSize);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    if (const int16_t Result = PrepareEnvironment(S, SessHdl, TableHdls); Result != 0) return Result;
    std::string Code;
    const TDozDataType* Type = nullptr;
    try {
      TDozRltnIdxSet Used;
      Type = S.Compiler().CompileScalarExpression(ContextClassId, ApiString(Source), S.DbEnvironment(),
                                                  &S.TplProgram(), Code, Used);
    } catch (const Exception&) {
      RecordCompileError(S);
      return -7;
    }
    if (const int16_t Result = WriteTokens(Code, Tokens, BufferSize); Result != 0) return Result;
    return Type != nullptr ? Type->ColumnType() : 0;
  });
}

int16_t DozSessTokenizeSelection(int16_t SessHdl, const TDozTableHdlList& TableHdls,
                                 int16_t ContextClassId, uint8_t* Tokens, const char16_t* Source,
                                 int32_t BufferSize) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessTokenizeSelection(TableHdls, ContextClassId, Tokens, Source, BufferSize);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    const String Text = ApiString(Source);
    if (Text.empty()) {
      if (Tokens != nullptr && BufferSize > 0) Tokens[0] = 0;
      return 0;
    }
    if (const int16_t Result = PrepareEnvironment(S, SessHdl, TableHdls); Result != 0) return Result;
    std::string Code;
    try {
      TDozRltnIdxSet Used;
      Code = S.Compiler().CompileBooleanExpression(ContextClassId, Text, S.DbEnvironment(),
                                                   TDozPrepareOptions(), Used);
    } catch (const Exception&) {
      RecordCompileError(S);
      return -100;
    }
    return WriteTokens(Code, Tokens, BufferSize);
  });
}

}  // namespace doz
