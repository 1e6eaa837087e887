// DozPrintAdapter: the process's holder of a host's printing procedures (begin and end a
// print-out and its pages, resolution and page size, text at a position, character and text
// sizes, lines, pictures). One instance lives from start-up (CreatePrintAdapter, the engine's
// PrintAdapter step) to shutdown (FreePrintAdapter). The engine stores the procedures and calls
// none of them; jobs print through the interpreter's own callbacks.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/runtime/RtlString.h"

namespace doz {

using rtl::String;

using TIntFunc = std::function<int32_t()>;
using TIntFuncInt = std::function<int32_t(int32_t)>;
using TProc = std::function<void()>;
using TProcVarIntVarInt = std::function<void(int32_t&, int32_t&)>;
using TProcIntIntStr = std::function<void(int32_t X, int32_t Y, const String& Text)>;
using TProcStrIntVarIntVarInt = std::function<void(const String& Text, int32_t Count, int32_t& W, int32_t& H)>;
using TIntFuncIntInt = std::function<int32_t(int32_t X, int32_t Y)>;
// A picture: its bytes and length, the blob format, then left, top, width and height.
using TIntFuncPtrLngBlbFmt4Int = std::function<int32_t(const void* Data, int32_t Length, int32_t BlobFormat,
                                                       int32_t Left, int32_t Top, int32_t Width, int32_t Height)>;

class TPrintAdapter {
 public:
  void SetPrintProcs(TProcVarIntVarInt GetResolution, TProcVarIntVarInt GetPageSize, TProcIntIntStr PrintXY,
                     TProcVarIntVarInt GetCharSize, TProcStrIntVarIntVarInt GetTextSize, TIntFuncIntInt MoveTo,
                     TIntFuncIntInt LineTo, TIntFuncPtrLngBlbFmt4Int DrawPicture);
  void SetPrintCtlProcs(TIntFunc BeginPrinting, TIntFunc BeginPage, TIntFuncInt EndPage, TProc EndPrinting);

  TIntFunc FBeginPrintingProc;
  TIntFunc FBeginPageProc;
  TIntFuncInt FEndPageProc;
  TProc FEndPrintingProc;
  TProcVarIntVarInt FGetResolutionProc;
  TProcVarIntVarInt FGetPageSizeProc;
  TProcIntIntStr FPrintXYProc;
  TProcVarIntVarInt FGetCharSizeProc;
  TProcStrIntVarIntVarInt FGetTextSizeProc;
  TIntFuncIntInt FMoveToProc;
  TIntFuncIntInt FLineToProc;
  TIntFuncPtrLngBlbFmt4Int FDrawPictureProc;
};

// The process's adapter; null before start-up and after shutdown.
TPrintAdapter* PrintAdapter();
void CreatePrintAdapter();
void FreePrintAdapter();
// Registers CreatePrintAdapter / FreePrintAdapter as the engine's PrintAdapter step.
void RegisterPrintAdapterStep();

}  // namespace doz
