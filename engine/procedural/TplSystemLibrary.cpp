// TplSystemLibrary: registration tables and the routines' bodies.
#include "engine/procedural/TplSystemLibrary.h"

#include <cmath>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/language/DataFuncs.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplFiles.h"
#include "engine/procedural/TplPrintout.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Routine ids of the System and String classes; part of compiled code.
enum : uint16_t {
  kAbs = 1, kSin = 2, kCos = 3, kArcTan = 4, kLog = 5, kSqrt = 6, kInt = 7, kFrac = 8,
  kFloor = 9, kCeil = 10, kDateText = 11, kTimeText = 12, kNow = 15, kPage = 17, kStr = 18,
  kToday = 19, kLine = 20, kMonth = 21, kRound = 22, kCombineDateTime = 23,
  kLength = 201, kUpper = 202, kExchange = 203, kFillStr = 204, kHexStr = 205, kLower = 206,
  kLTrim = 207, kRightStr = 208,
};

enum TLang : uint8_t { E, G, Both };

struct TRoutine {
  uint16_t Id;
  const char16_t* Name;
  TLang Languages;
  const char16_t* Parameters;
  const char16_t* Result;  // empty: none
  const char16_t* Description;
};

const TRoutine kSystemRoutines[] = {
    {kStr, u"Str", Both, u"Value: Real", u"String", u"Converts the number to a string."},
    {kPage, u"Seite", G, u"", u"String", u"Indicates the current document page as a string."},
    {kLine, u"Zeile", G, u"", u"String", u"Indicates the current document line as a string."},
    {kDateText, u"Heute", G, u"", u"String", u"Indicates the current date as a string."},
    {kTimeText, u"Jetzt", G, u"", u"String", u"Indicates the current time of day as a string."},
    {kToday, u"Today", Both, u"", u"Date", u"Indicates the current date."},
    {kNow, u"Now", Both, u"", u"Time", u"Indicates the current time of day."},
    {kMonth, u"Month", E, u"ADate: Date", u"Integer", u"Extracts the month out of a date."},
    {kCombineDateTime, u"CombineDateTime", E, u"ADate: Date; ATime: Time", u"DateTime",
     u"Calculates the time stamp defined by a date and a time."},
    {kAbs, u"Abs", Both, u"Value: Real", u"Real", u"Removes the sign from a number."},
    {kSin, u"Sin", Both, u"Value: Real", u"Real", u"Returns the sine of the argument in radians"},
    {kCos, u"Cos", Both, u"Value: Real", u"Real", u"Returns the cosine of a number."},
    {kArcTan, u"ArcTan", Both, u"Value: Real", u"Real", u"Returns the arc tangent of the number."},
    {kSqrt, u"Sqrt", Both, u"Value: Real", u"Real", u"Returns the square root of the argument"},
    {kLog, u"Log", Both, u"Value: Real", u"Real", u"Returns the natural log of the value."},
    {kInt, u"Int", Both, u"Value: Real", u"Real", u"Returns the integral part of the value."},
    {kFrac, u"Frac", Both, u"Value: Real", u"Real", u"Returns the fractional part of X."},
    {kFloor, u"Floor", Both, u"Value: Real", u"Real",
     u"Returns the greatest integral number less or equal to the argument."},
    {kCeil, u"Ceil", Both, u"Value: Real", u"Real",
     u"Returns the least integral number greater or equal to the argument."},
    {kRound, u"Round", Both, u"Value: Real; Digits: Integer", u"Real",
     u"Rounds the value to the indicated number of digits."},
};

const TRoutine kStringRoutines[] = {
    {kLength, u"Length", E, u"Str: String", u"Integer", u"Returns the number of characters in the string."},
    {kLength, u"Länge", G, u"Str: String", u"Integer", u"Returns the number of characters in the string."},
    {kUpper, u"Upper", E, u"Str: String", u"String", u"Returns the string in upper case."},
    {kUpper, u"Groß", G, u"Str: String", u"String", u"Returns the string in upper case."},
    {kExchange, u"Exchange", E, u"S, Old, New: String", u"String", u"Replaces all occurences of Old in S by New."},
    {kFillStr, u"FillStr", E, u"Str, FillStr: String; Length: Integer", u"String",
     u"Returns S filled up to length Length with Fill."},
    {kHexStr, u"HexStr", E, u"Value: Integer; Digits: Integer", u"String",
     u"Returns the hexadecimal representation of a number."},
    {kLower, u"Lower", E, u"Str: String", u"String", u"Returns the string in lowercase."},
    {kLower, u"Klein", G, u"Str: String", u"String", u"Returns the string in lowercase."},
    {kLTrim, u"LTrim", E, u"Str: String", u"String", u"Returns the string without leading blanks."},
    {kRightStr, u"RightStr", E, u"Str: String; Count: Integer", u"String", u"Returns the right part of the string."},
};

TTplLanguages LanguagesOf(TLang L) {
  if (L == E) return TplLanguages({tlnEnglish});
  if (L == G) return TplLanguages({tlnGerman});
  return TplLanguages({tlnEnglish, tlnGerman});
}

void AddRoutines(TTplClass& Class, TTplCompiler& Compiler, const TRoutine* Table, size_t Count) {
  for (size_t I = 0; I < Count; ++I) {
    const TRoutine& R = Table[I];
    const TDozDataType* Result = R.Result[0] != 0 ? Compiler.ParseDataType(R.Result) : nullptr;
    auto Proc = std::make_unique<TTplSystemProcedure>(R.Id, R.Name, Result, TplAttributes({cmaStatic}),
                                                      R.Description);
    Proc->SetLanguages(LanguagesOf(R.Languages));
    if (R.Parameters[0] != 0) Proc->SetParameters(Compiler.ParseParameterList(R.Parameters));
    Class.AddProcedure(std::move(Proc));
  }
}

// Argument I (0-based) of Count as a double / integer / text.
double ArgDouble(TTplValueStack& S, int32_t Count, int32_t I) {
  return S.GetStackDataType(I - Count)->GetDouble(*S.GetStackDataValue(I - Count));
}
int64_t ArgInteger(TTplValueStack& S, int32_t Count, int32_t I) {
  return S.GetStackDataType(I - Count)->GetInteger(*S.GetStackDataValue(I - Count));
}
String ArgString(TTplValueStack& S, int32_t Count, int32_t I) {
  String Text;
  const TDozDataType* Type = S.GetStackDataType(I - Count);
  const TDozDataValue& Value = *S.GetStackDataValue(I - Count);
  if (Type->IsStringType())
    Type->GetWideString(Value, Text);
  else
    Type->ConvertToString(Value, Text);
  return Text;
}

String ReplaceAll(const String& S, const String& Old, const String& New) {
  if (Old.empty()) return S;
  String Out;
  size_t From = 0;
  for (size_t At; (At = S.find(Old, From)) != String::npos; From = At + Old.size()) Out += S.substr(From, At - From) + New;
  return Out + S.substr(From);
}

// The print-out of the job that prints; outside a job there is none (error 9999).
TTplPrintout& PrintingPrintout() {
  TTplPrintout* Printout = CurrentPrintout();
  if (Printout == nullptr) throw EDozEngine(9999, {});
  return *Printout;
}

// The margin commands of job output formats, in the order that numbers them for tpcCallDot.
struct TDotCommand {
  uint16_t Id;
  const char16_t* Name;
  TLang Languages;
  const char16_t* Description;
};
const TDotCommand kDotCommands[] = {
    {TTplDotProcedure::kLeftMargin, u"PO", G, u"Defines the size of the left margin."},
    {TTplDotProcedure::kLeftMargin, u"ML", E, u"Defines the size of the left margin."},
    {TTplDotProcedure::kTopMargin, u"MT", Both, u"Defines the size of the top margin."},
    {TTplDotProcedure::kRightMargin, u"MR", Both, u"Defines the size of the right margin."},
    {TTplDotProcedure::kBottomMargin, u"MB", Both, u"Defines the size of the bottom margin."},
};

}  // namespace

TTplDotProcedure::TTplDotProcedure(uint16_t Id, const String& Name, const String& Description)
    : TTplBuiltInProcedure(Id, Name, nullptr, TplAttributes({cmaStatic}), Description) {}

void TTplDotProcedure::ExecuteStatic(TTplContext*, const TTplClass&, TTplValueStack& S) {
  if (S.Height() < 1) throw EDozEngine(9999, {});
  const int64_t Value = S.GetStackDataType(-1)->GetInteger(*S.GetStackDataValue(-1));
  const auto Margin = static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
  TTplPrintout& Printout = PrintingPrintout();
  switch (Id()) {
    case kLeftMargin: Printout.SetLeftMargin(Margin); break;
    case kTopMargin: Printout.SetTopMargin(Margin); break;
    case kRightMargin: Printout.SetRightMargin(Margin); break;
    default: Printout.SetBottomMargin(Margin); break;
  }
  S.Pop(1);
}

TTplSystemProcedure::TTplSystemProcedure(uint16_t Id, const String& Name, const TDozDataType* ResultType,
                                         TTplProcedureAttributes Attributes, const String& Description)
    : TTplBuiltInProcedure(Id, Name, ResultType, Attributes, Description) {}

void TTplSystemProcedure::ExecuteStatic(TTplContext*, const TTplClass&, TTplValueStack& S) {
  const int32_t N = ParameterCount();
  const TDozDataType& RT = *ResultType();
  TDozDataValue* Slot = S.ReplaceEmptyStackItem(-(N + 1), &RT);
  auto Unary = [&](void (*Body)(TDozDataValue&, const TDozDataType&, const TDozDataValue&, const TDozDataType&)) {
    Body(*Slot, RT, *S.GetStackDataValue(-1), *S.GetStackDataType(-1));
  };
  switch (Id()) {
    case kAbs: Unary(DataFuncAbs); break;
    case kSin: Unary(DataFuncSin); break;
    case kCos: Unary(DataFuncCos); break;
    case kArcTan: Unary(DataFuncArcTan); break;
    case kLog: Unary(DataFuncLog); break;
    case kFrac: Unary(DataFuncFrac); break;
    case kFloor: Unary(DataFuncFloor); break;
    case kCeil: Unary(DataFuncCeiling); break;
    case kInt: RT.SetDouble(*Slot, std::trunc(ArgDouble(S, N, 0))); break;
    case kSqrt: {
      // Nothing traps: a negative or non-finite argument is tested here.
      const double X = ArgDouble(S, N, 0);
      if (!(X >= 0) || !std::isfinite(X)) throw EDozEngine(43, {String(u"Sqrt")});
      RT.SetDouble(*Slot, std::sqrt(X));
      break;
    }
    case kRound:
      DataFuncRound(*Slot, RT, *S.GetStackDataValue(-2), *S.GetStackDataType(-2), *S.GetStackDataValue(-1),
                    *S.GetStackDataType(-1));
      break;
    case kStr: RT.SetWideString(*Slot, FloatToStr(ArgDouble(S, N, 0))); break;
    case kDateText: RT.SetWideString(*Slot, FormatDateValue(GetCurrentDate())); break;
    case kTimeText: RT.SetWideString(*Slot, TimeMsToStr(static_cast<int32_t>(GetCurrentTime() / 10000), 2)); break;
    case kToday: RT.SetDate(*Slot, GetCurrentDate()); break;
    case kNow: RT.SetTime(*Slot, GetCurrentTime()); break;
    case kMonth:
      if (S.GetStackDataType(-1)->IsNull(*S.GetStackDataValue(-1)))
        RT.SetNull(*Slot);
      else
        Unary(DataFuncExtractMonth);
      break;
    case kCombineDateTime:
      DataFuncCombineDateTime(*Slot, RT, *S.GetStackDataValue(-2), *S.GetStackDataType(-2), *S.GetStackDataValue(-1),
                              *S.GetStackDataType(-1));
      break;
    case kPage: RT.SetWideString(*Slot, IntToStr(PrintingPrintout().CurrentPageNo())); break;
    case kLine: RT.SetWideString(*Slot, IntToStr(PrintingPrintout().CurrentLineNo())); break;
    case kLength: RT.SetInteger(*Slot, static_cast<int64_t>(ArgString(S, N, 0).size())); break;
    case kUpper: Unary(DataFuncUpper); break;
    case kLower: Unary(DataFuncLower); break;
    case kExchange: RT.SetWideString(*Slot, ReplaceAll(ArgString(S, N, 0), ArgString(S, N, 1), ArgString(S, N, 2))); break;
    case kFillStr: {
      String Str = ArgString(S, N, 0);
      const String Fill = ArgString(S, N, 1);
      const int64_t Length = ArgInteger(S, N, 2);
      for (size_t I = 0; !Fill.empty() && static_cast<int64_t>(Str.size()) < Length; ++I) Str += Fill[I % Fill.size()];
      RT.SetWideString(*Slot, Str);
      break;
    }
    case kHexStr: {
      const int64_t Digits = ArgInteger(S, N, 1);
      RT.SetWideString(*Slot, IntToHex(ArgInteger(S, N, 0), static_cast<int>(std::clamp<int64_t>(Digits, 0, 16))));
      break;
    }
    case kLTrim: {
      const String Str = ArgString(S, N, 0);
      const size_t First = Str.find_first_not_of(u' ');
      RT.SetWideString(*Slot, First == String::npos ? String() : Str.substr(First));
      break;
    }
    case kRightStr: {
      const String Str = ArgString(S, N, 0);
      const int64_t Count = std::clamp<int64_t>(ArgInteger(S, N, 1), 0, static_cast<int64_t>(Str.size()));
      RT.SetWideString(*Slot, Str.substr(Str.size() - static_cast<size_t>(Count)));
      break;
    }
    default:
      break;
  }
  S.Pop(N);
}

void RegisterSystemLibrary() {
  TTplLibrary& Lib = *GetTplLibrary();
  TTplDbEnvironment Environment(&Lib, nullptr);
  Environment.SetLanguages(TplLanguages({tlnGerman, tlnEnglish}));
  TTplCompiler Compiler(&Environment);
  Lib.AddClass(std::make_unique<TTplClass>(u"Object", u"Objekt", nullptr, false));
  auto System = std::make_unique<TTplClass>(u"System", u"System", nullptr, true);
  AddRoutines(*System, Compiler, kSystemRoutines, std::size(kSystemRoutines));
  Lib.AddClass(std::move(System));
  auto Strings = std::make_unique<TTplClass>(u"String", u"String", nullptr, true);
  AddRoutines(*Strings, Compiler, kStringRoutines, std::size(kStringRoutines));
  Lib.AddClass(std::move(Strings));
  for (const TDotCommand& D : kDotCommands) {
    auto Dot = std::make_unique<TTplDotProcedure>(D.Id, D.Name, D.Description);
    Dot->SetLanguages(LanguagesOf(D.Languages));
    Lib.AddDotProcedure(std::move(Dot));
  }
}

void RegisterProceduralStartupSteps() {
  RegisterUpperStartupStep(TDozUpperStartupStep::RamTextFiles, RegisterRamTextFile, EraseAllMemoryFiles);
  RegisterUpperStartupStep(TDozUpperStartupStep::SystemLibrary, RegisterSystemLibrary, nullptr);
}

}  // namespace doz
