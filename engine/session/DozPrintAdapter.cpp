// DozPrintAdapter: the stored printing procedures.
#include "engine/session/DozPrintAdapter.h"

#include <memory>

#include "engine/foundation/DozServices.h"

namespace doz {

namespace {
// Owns the one adapter. PrintAdapter hands out the bare pointer, so callers must not keep it past
// FreePrintAdapter or another CreatePrintAdapter.
std::unique_ptr<TPrintAdapter> GPrintAdapter;
}

// Replaces all eight procedures together; an empty function passed for one of them clears what was
// stored before, so a host cannot change a single one through this call.
void TPrintAdapter::SetPrintProcs(TProcVarIntVarInt GetResolution, TProcVarIntVarInt GetPageSize,
                                  TProcIntIntStr PrintXY, TProcVarIntVarInt GetCharSize,
                                  TProcStrIntVarIntVarInt GetTextSize, TIntFuncIntInt MoveTo, TIntFuncIntInt LineTo,
                                  TIntFuncPtrLngBlbFmt4Int DrawPicture) {
  FGetResolutionProc = std::move(GetResolution);
  FGetPageSizeProc = std::move(GetPageSize);
  FPrintXYProc = std::move(PrintXY);
  FGetCharSizeProc = std::move(GetCharSize);
  FGetTextSizeProc = std::move(GetTextSize);
  FMoveToProc = std::move(MoveTo);
  FLineToProc = std::move(LineTo);
  FDrawPictureProc = std::move(DrawPicture);
}

void TPrintAdapter::SetPrintCtlProcs(TIntFunc BeginPrinting, TIntFunc BeginPage, TIntFuncInt EndPage,
                                     TProc EndPrinting) {
  FBeginPrintingProc = std::move(BeginPrinting);
  FBeginPageProc = std::move(BeginPage);
  FEndPageProc = std::move(EndPage);
  FEndPrintingProc = std::move(EndPrinting);
}

TPrintAdapter* PrintAdapter() { return GPrintAdapter.get(); }
// A second call destroys the earlier adapter together with its stored procedures, which then have
// to be set again.
void CreatePrintAdapter() { GPrintAdapter = std::make_unique<TPrintAdapter>(); }
void FreePrintAdapter() { GPrintAdapter.reset(); }

void RegisterPrintAdapterStep() {
  RegisterUpperStartupStep(TDozUpperStartupStep::PrintAdapter, CreatePrintAdapter, FreePrintAdapter);
}

}  // namespace doz
