// TplSystemLibrary: registration tables and the routines' bodies.
#include "engine/procedural/TplSystemLibrary.h"

#include <cmath>
#include <filesystem>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwPaths.h"
#include "engine/language/DataFuncs.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplDatabase.h"
#include "engine/procedural/TplFiles.h"
#include "engine/procedural/TplPrintout.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Routine ids of the System and String classes; part of compiled code.
enum : uint16_t {
  kAbs = 1, kSin = 2, kCos = 3, kArcTan = 4, kLog = 5, kSqrt = 6, kInt = 7, kFrac = 8,
  kFloor = 9, kCeil = 10, kDateText = 11, kTimeText = 12, kNow = 15, kPage = 17, kStr = 18,
  kToday = 19, kLine = 20, kMonth = 21, kRound = 22, kCombineDateTime = 23, kDB = 50,
  kLength = 201, kUpper = 202, kExchange = 203, kFillStr = 204, kHexStr = 205, kLower = 206,
  kLTrim = 207, kRightStr = 208,
  // ExecuteStatic sends ids from kOpenFile to kCreateDirectory to ExecuteIo by range. A new input
  // or output routine needs an id inside that range, and other routines one outside it.
  kOpenFile = 101, kCreateFile = 102, kFileExists = 105, kDirectoryExists = 106, kEraseFile = 107,
  kEraseDirectory = 108, kCreateDirectory = 109,
};
// File member ids; part of compiled code.
enum : uint16_t { kIsEndOfFile = 1, kReadLine = 2, kReadChar = 3, kWriteString = 4, kWriteLine = 5, kClose = 6 };

// LanguagesOf turns this into the language set that a registered procedure gets.
enum TLang : uint8_t { E, G, Both };

// One row makes one procedure. Parameters and Result are source text that the compiler parses at
// registration, so they must name types it already knows by then.
struct TRoutine {
  uint16_t Id;
  const char16_t* Name;
  TLang Languages;
  const char16_t* Parameters;
  const char16_t* Result;  // empty: none
  const char16_t* Description;
};

// Each row needs a Result: ExecuteStatic uses the result type of these routines without testing it
// for null.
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
    {kDB, u"DB", Both, u"", u"Database", u"Returns a reference to the default database."},
};

// A routine with an English and a German name has two rows with the same id, so Length and Länge
// run the same case in ExecuteStatic.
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

// A routine registered under an English and a German name (each with its own parameter and
// result texts; empty German texts repeat the English ones). Languages E / G: each name in its
// language only; Both ("pair"): each name in both languages.
struct TPairRoutine {
  uint16_t Id;
  const char16_t* EnglishName;
  const char16_t* GermanName;
  TLang Languages;
  const char16_t* Parameters;
  const char16_t* GermanParameters;
  const char16_t* Result;
  const char16_t* GermanResult;
  const char16_t* Description;
};

// These work on a file object and run through TTplFileProcedure::ExecuteNonStatic, with ids that
// are separate from those of the static routines.
const TPairRoutine kFileMembers[] = {
    {kIsEndOfFile, u"IsEndOfFile", u"IstDateiEnde", E, u"", u"", u"Boolean", u"",
     u"Returns true when the current file position is at its end."},
    {kReadLine, u"ReadLine", u"ZeileLesen", E, u"", u"", u"String", u"", u"Reads a text line from the file."},
    {kReadChar, u"ReadChar", u"ZeichenLesen", Both, u"", u"", u"String", u"", u"Reads a character from the file."},
    {kWriteString, u"WriteString", u"StringSchreiben", Both, u"Str: String", u"", u"", u"",
     u"Writes a string to the file."},
    {kWriteLine, u"WriteLine", u"ZeileSchreiben", E, u"Line: String", u"Zeile: String", u"", u"",
     u"Writes a text line to the file."},
    {kClose, u"Close", u"Schließen", E, u"", u"", u"", u"", u"Closes the file."},
};

// FileExists and DirectoryExists are registered with their Boolean result, so that programs can
// use the answer (registering no type and changing the shared library at the first call would
// leave the compiler without it and change what other sessions see).
const TPairRoutine kIoRoutines[] = {
    {kOpenFile, u"OpenFile", u"DateiÖffnen", E, u"FilePath: String; Type: FileType; Access: FileAccess",
     u"DateiPfad: String; Typ: DateiTyp; Zugriff: DateiZugriff", u"File", u"Datei",
     u"Opens a file and returns the file object."},
    {kCreateFile, u"CreateFile", u"DateiErstellen", E, u"FilePath: String; Type: FileType",
     u"DateiPfad: String; Typ: DateiTyp", u"File", u"Datei", u"Create a file and returns the file object."},
    {kCreateDirectory, u"CreateDirectory", u"VerzeichnisErstellen", Both, u"FilePath: String", u"DateiPfad: String",
     u"File", u"", u"Creates a new directory including parent directories."},
    {kEraseFile, u"EraseFile", u"DateiLöschen", Both, u"FilePath: String", u"DateiPfad: String", u"", u"",
     u"Deletes a file."},
    {kEraseDirectory, u"EraseDirectory", u"VerzeichnisLöschen", Both, u"DirPath: String; WithContent: Boolean",
     u"VerzeichnisPfad: String; MitInhalt: Boolean", u"", u"", u"Deletes a directory including all its content."},
    {kFileExists, u"FileExists", u"ExistiertDatei", Both, u"FilePath: String", u"DateiPfad: String", u"Boolean", u"",
     u"Returns true if a file with the given name exists."},
    {kDirectoryExists, u"DirectoryExists", u"ExistiertVerzeichnis", Both, u"FilePath: String", u"DateiPfad: String",
     u"Boolean", u"", u"Returns true if a directory with the given name exists."},
};

// The library's enumerations, each an English and a German type: "name|Name" and items
// "name|Name=value" separated by ",".
struct TEnumeration {
  const char16_t* Names;
  const char16_t* Items;
};
// The values are what programs pass. File types count from 1, so ExecuteIo subtracts 1 before it
// makes a file kind of them; access values count from 0 and are handed on as they are.
const TEnumeration kEnumerations[] = {
    {u"FileType|DateiTyp", u"Oem|Oem=1,Ansi|Ansi=2,Unicode|Unicode=3,Binary|Binär=4"},
    {u"FileAccess|DateiZugriff", u"Read|Lesen=0,Write|Schreiben=1,ReadWrite|LesenSchreiben=2"},
};

TTplLanguages LanguagesOf(TLang L) {
  if (L == E) return TplLanguages({tlnEnglish});
  if (L == G) return TplLanguages({tlnGerman});
  return TplLanguages({tlnEnglish, tlnGerman});
}

// Builds a static procedure for each row and hands it to the class. An empty Result gives a null
// type, and an empty Parameters text sets no parameter list.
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

// Makes two procedures from each row, the English one first, both with the row's id, so one case
// in the executing method serves both names.
template <typename TProc>
void AddPairRoutines(TTplClass& Class, TTplCompiler& Compiler, const TPairRoutine* Table, size_t Count,
                     TTplProcedureAttributes Attributes) {
  for (size_t I = 0; I < Count; ++I) {
    const TPairRoutine& R = Table[I];
    for (const bool German : {false, true}) {
      // Parameters and result fall back to English separately: CreateDirectory has German
      // parameters but takes its result type from the English text.
      const char16_t* Params = German && R.GermanParameters[0] != 0 ? R.GermanParameters : R.Parameters;
      const char16_t* ResultText = German && R.GermanResult[0] != 0 ? R.GermanResult : R.Result;
      const TDozDataType* Result = ResultText[0] != 0 ? Compiler.ParseDataType(ResultText) : nullptr;
      auto Proc = std::make_unique<TProc>(R.Id, German ? R.GermanName : R.EnglishName, Result, Attributes,
                                          R.Description);
      Proc->SetLanguages(R.Languages == Both ? LanguagesOf(Both) : LanguagesOf(German ? G : E));
      if (Params[0] != 0) Proc->SetParameters(Compiler.ParseParameterList(Params));
      Class.AddProcedure(std::move(Proc));
    }
  }
}

// Cuts each table text into two enumerations with the same values. In "Binary|Binär=4" the bar is
// at 6 and the equals sign at 12, so the English name is characters 0 to 5, the German one is the
// 12 - 6 - 1 = 5 characters after the bar, and the value is 4.
void AddEnumerations(TTplLibrary& Lib) {
  for (const TEnumeration& E : kEnumerations) {
    const String Names = E.Names;
    const size_t Bar = Names.find(u'|');
    TDozEnumItems English, German;
    const String Items = E.Items;
    for (size_t From = 0; From <= Items.size();) {
      size_t Comma = Items.find(u',', From);
      // The last item has no comma after it. The end of the text takes its place, and From then
      // passes the size, which ends the loop.
      if (Comma == String::npos) Comma = Items.size();
      const String Item = Items.substr(From, Comma - From);
      const size_t ItemBar = Item.find(u'|'), Equals = Item.find(u'=');
      // Each item must carry a number after its equals sign, since std::stoi throws on anything
      // else.
      const int32_t Value = std::stoi(rtl::ToUtf8(Item.substr(Equals + 1)));
      English.push_back({Item.substr(0, ItemBar), Value});
      German.push_back({Item.substr(ItemBar + 1, Equals - ItemBar - 1), Value});
      From = Comma + 1;
    }
    Lib.AddEnumeration(std::make_unique<TDozEnumType>(Names.substr(0, Bar), false, false, English, 6));
    Lib.AddEnumeration(std::make_unique<TDozEnumType>(Names.substr(Bar + 1), false, false, German, 6));
  }
}

// The object a routine made, kept by the File class until the library is freed: class values
// only refer to objects, and a program may hold a file in a variable across runs.
TTplFileObject* Keep(const TTplClass& FileClass, std::unique_ptr<TTplFileObject> Object) {
  // The cast is unchecked: the class registered as "File" must really be a TTplFileClass, as
  // RegisterSystemLibrary makes it.
  return static_cast<const TTplFileClass&>(FileClass).Adopt(std::move(Object));
}

// Used for the directory, erase and existence routines. OpenFile and CreateFile get the program's
// path text as it stands.
std::filesystem::path NativePath(const String& Path) {
  return std::filesystem::path(rtl::ToUtf8(NormalizePathDelimiters(Path)));
}

// Argument I (0-based) of Count as a double / integer / text.
double ArgDouble(TTplValueStack& S, int32_t Count, int32_t I) {
  // The last argument is on top of the stack at -1, so argument 0 of 3 is at -3. This holds only
  // while nothing has been pushed or popped since the call began.
  return S.GetStackDataType(I - Count)->GetDouble(*S.GetStackDataValue(I - Count));
}
int64_t ArgInteger(TTplValueStack& S, int32_t Count, int32_t I) {
  return S.GetStackDataType(I - Count)->GetInteger(*S.GetStackDataValue(I - Count));
}
String ArgString(TTplValueStack& S, int32_t Count, int32_t I) {
  String Text;
  const TDozDataType* Type = S.GetStackDataType(I - Count);
  const TDozDataValue& Value = *S.GetStackDataValue(I - Count);
  // Values of other types are turned into text, so a string parameter can also be read from a
  // value that is no string.
  if (Type->IsStringType())
    Type->GetWideString(Value, Text);
  else
    Type->ConvertToString(Value, Text);
  return Text;
}

String ReplaceAll(const String& S, const String& Old, const String& New) {
  // An empty Old would be found at From again and again without moving on, and the loop would not
  // end.
  if (Old.empty()) return S;
  String Out;
  size_t From = 0;
  // The search goes on behind the match in S, so inserted text is not replaced again: "aaa" with
  // "aa" replaced by "b" gives "ba".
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
// PO and ML are two names for one command and share its id. A row put in anywhere but at the end
// shifts the position of the rows after it.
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

// Takes the margin from the top of the stack, applies it to the print-out of the running job and
// pops it, leaving no result. Outside a job PrintingPrintout raises its error before anything is
// popped.
void TTplDotProcedure::ExecuteStatic(TTplContext*, const TTplClass&, TTplValueStack& S) {
  if (S.Height() < 1) throw EDozEngine(9999, {});
  const int64_t Value = S.GetStackDataType(-1)->GetInteger(*S.GetStackDataValue(-1));
  // Clamping comes before the cast, which would otherwise wrap: 5000000000 becomes 2147483647 and
  // not 705032704.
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

// Takes ownership and returns a plain pointer. The pointer stays good when the list grows, because
// the list moves its owning pointers and not the file objects. The lock covers both the insertion
// and the reading of the last entry.
TTplFileObject* TTplFileClass::Adopt(std::unique_ptr<TTplFileObject> Object) const {
  std::lock_guard<std::mutex> Guard(FLock);
  FObjects.push_back(std::move(Object));
  return FObjects.back().get();
}

// Expects the arguments on top, the file object below them at -(N + 1) and, for members with a
// result, an empty item below that. For WriteLine with one argument the object is at -2; for
// ReadLine with none it is at -1 and the result at -2.
void TTplFileProcedure::ExecuteNonStatic(TTplContext*, TTplValueStack& S) {
  const int32_t N = ParameterCount();
  const TDozDataType* ObjectType = S.GetStackDataType(-(N + 1));
  auto* File = dynamic_cast<TTplFileObject*>(static_cast<TTplObject*>(ObjectType->GetObject(*S.GetStackDataValue(-(N + 1)))));
  // The cast gives null both for a variable that holds no object and for an object of another
  // kind, so both end in this error.
  if (File == nullptr) throw EDozEngine(126, {});
  // Slot is null for members without a result, so the cases for writing and closing must not touch
  // it.
  TDozDataValue* Slot = ResultType() != nullptr ? S.ReplaceEmptyStackItem(-(N + 2), ResultType()) : nullptr;
  switch (Id()) {
    case kIsEndOfFile: ResultType()->SetInteger(*Slot, File->IsEndOfFile() ? 1 : 0); break;
    case kReadLine: ResultType()->SetWideString(*Slot, File->ReadLine()); break;
    case kReadChar: ResultType()->SetWideString(*Slot, String(1, File->ReadChar())); break;
    case kWriteString: {
      const String Str = ArgString(S, N, 0);
      if (!Str.empty()) File->WriteString(Str);
      break;
    }
    case kWriteLine: File->WriteLine(ArgString(S, N, 0)); break;
    default: File->Close(); break;
  }
  // Removes the arguments and the object; the result, if there is one, is then on top.
  S.Pop(N + 1);
}

TTplSystemProcedure::TTplSystemProcedure(uint16_t Id, const String& Name, const TDozDataType* ResultType,
                                         TTplProcedureAttributes Attributes, const String& Description)
    : TTplBuiltInProcedure(Id, Name, ResultType, Attributes, Description) {}

// Expects N arguments on top and an empty item for the result at -(N + 1). The case fills that
// item, and popping the N arguments leaves it on top. With two arguments they are at -2 and -1 and
// the result is at -3.
void TTplSystemProcedure::ExecuteStatic(TTplContext*, const TTplClass&, TTplValueStack& S) {
  const int32_t N = ParameterCount();
  // Handled before the result type is used below, because EraseFile and EraseDirectory have none.
  if (Id() >= kOpenFile && Id() <= kCreateDirectory) {
    ExecuteIo(S);
    S.Pop(N);
    return;
  }
  const TDozDataType& RT = *ResultType();
  TDozDataValue* Slot = S.ReplaceEmptyStackItem(-(N + 1), &RT);
  // Passes the value on top of the stack, so it suits only routines with a single argument.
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
    // Cuts towards zero: -2.5 gives -2, not -3.
    case kInt: RT.SetDouble(*Slot, std::trunc(ArgDouble(S, N, 0))); break;
    case kSqrt: {
      // Nothing traps: a negative or non-finite argument is tested here.
      const double X = ArgDouble(S, N, 0);
      // Written as a negation so that NaN is caught too, since NaN fails each comparison. Positive
      // infinity passes that test and is stopped by the second.
      if (!(X >= 0) || !std::isfinite(X)) throw EDozEngine(43, {String(u"Sqrt")});
      RT.SetDouble(*Slot, std::sqrt(X));
      break;
    }
    case kRound:
      DataFuncRound(*Slot, RT, *S.GetStackDataValue(-2), *S.GetStackDataType(-2), *S.GetStackDataValue(-1),
                    *S.GetStackDataType(-1));
      break;
    case kStr: RT.SetWideString(*Slot, FloatToStr(ArgDouble(S, N, 0))); break;
    case kDB: RT.SetObject(*Slot, nullptr); break;  // the default database: nothing sets one
    case kDateText: RT.SetWideString(*Slot, FormatDateValue(GetCurrentDate())); break;
    // The time is divided by 10000 for TimeMsToStr, while Now stores the same reading undivided.
    case kTimeText: RT.SetWideString(*Slot, TimeMsToStr(static_cast<int32_t>(GetCurrentTime() / 10000), 2)); break;
    case kToday: RT.SetDate(*Slot, GetCurrentDate()); break;
    case kNow: RT.SetTime(*Slot, GetCurrentTime()); break;
    case kMonth:
      // A null date gives a null month without calling DataFuncExtractMonth.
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
    // Counts 16-bit units, so a character that UTF-16 writes as a surrogate pair counts as two.
    case kLength: RT.SetInteger(*Slot, static_cast<int64_t>(ArgString(S, N, 0).size())); break;
    case kUpper: Unary(DataFuncUpper); break;
    case kLower: Unary(DataFuncLower); break;
    case kExchange: RT.SetWideString(*Slot, ReplaceAll(ArgString(S, N, 0), ArgString(S, N, 1), ArgString(S, N, 2))); break;
    case kFillStr: {
      String Str = ArgString(S, N, 0);
      const String Fill = ArgString(S, N, 1);
      const int64_t Length = ArgInteger(S, N, 2);
      // Repeats Fill from its start as often as needed: "ab" with "xyz" and length 6 gives
      // "abxyzx". An empty Fill would make the remainder a division by zero, so it leaves the
      // string as it is. A string that is already long enough is not cut.
      for (size_t I = 0; !Fill.empty() && static_cast<int64_t>(Str.size()) < Length; ++I) Str += Fill[I % Fill.size()];
      RT.SetWideString(*Slot, Str);
      break;
    }
    case kHexStr: {
      const int64_t Digits = ArgInteger(S, N, 1);
      // Sixteen hexadecimal digits hold a whole 64-bit value; a negative digit count is taken as
      // 0.
      RT.SetWideString(*Slot, IntToHex(ArgInteger(S, N, 0), static_cast<int>(std::clamp<int64_t>(Digits, 0, 16))));
      break;
    }
    case kLTrim: {
      const String Str = ArgString(S, N, 0);
      const size_t First = Str.find_first_not_of(u' ');
      // Only spaces are removed, so a leading tab stays. A string of nothing but spaces needs its
      // own answer, because substr would throw on npos.
      RT.SetWideString(*Slot, First == String::npos ? String() : Str.substr(First));
      break;
    }
    case kRightStr: {
      const String Str = ArgString(S, N, 0);
      // Keeps the start position inside the string: with "abc", a count of 5 gives the whole
      // string and -1 gives an empty one.
      const int64_t Count = std::clamp<int64_t>(ArgInteger(S, N, 1), 0, static_cast<int64_t>(Str.size()));
      RT.SetWideString(*Slot, Str.substr(Str.size() - static_cast<size_t>(Count)));
      break;
    }
    default:
      break;
  }
  S.Pop(N);
}

// Runs the routines with ids 101 to 109 and leaves the arguments on the stack for ExecuteStatic to
// pop. Argument 0 is the path in each of them. Slot is null for the two erase routines, so their
// cases must not use it.
void TTplSystemProcedure::ExecuteIo(TTplValueStack& S) {
  const int32_t N = ParameterCount();
  TDozDataValue* Slot = ResultType() != nullptr ? S.ReplaceEmptyStackItem(-(N + 1), ResultType()) : nullptr;
  const String Path = ArgString(S, N, 0);
  std::error_code Error;  // the outcome of erasing and creating is not reported
  switch (Id()) {
    case kOpenFile:
    case kCreateFile: {
      TTplLibrary& Lib = *GetTplLibrary();
      // Looked up by its English name for German programs too, since File and Datei are one class.
      const TTplClass* FileClass = Lib.GetClass(Lib.FindClass(u"File", TplLanguages({tlnEnglish})));
      // The first file type, 1, becomes kind 0. Values outside the enumeration end at the first or
      // the last kind instead of making an invalid one.
      const auto Kind = static_cast<TTplFileKind>(std::clamp<int64_t>(ArgInteger(S, N, 1) - 1, 0, tfkBinary));
      std::unique_ptr<TTplFileObject> File =
          Id() == kOpenFile ? TTplFileObject::OpenFile(FileClass, Path, Kind, static_cast<int32_t>(ArgInteger(S, N, 2)))
                            : TTplFileObject::CreateFile(FileClass, Path, Kind);
      // Keep must take the object over here, since the stack value does not own it and the local
      // pointer ends with this block.
      ResultType()->SetObject(*Slot, Keep(*FileClass, std::move(File)));
      break;
    }
    case kCreateDirectory:
      std::filesystem::create_directories(NativePath(Path), Error);
      break;
    case kEraseFile:
      // std::filesystem::remove also deletes an empty directory, so directories are sorted out
      // first.
      if (!std::filesystem::is_directory(NativePath(Path), Error)) std::filesystem::remove(NativePath(Path), Error);
      break;
    case kEraseDirectory:
      // Without the content flag only an empty directory goes: remove fails on a filled one and
      // leaves it in place.
      if (ArgInteger(S, N, 1) != 0)
        std::filesystem::remove_all(NativePath(Path), Error);
      else
        std::filesystem::remove(NativePath(Path), Error);
      break;
    case kFileExists:
      // A path that names a directory, or that cannot be examined, gives false.
      ResultType()->SetInteger(*Slot, std::filesystem::is_regular_file(NativePath(Path), Error) ? 1 : 0);
      break;
    default:
      ResultType()->SetInteger(*Slot, std::filesystem::is_directory(NativePath(Path), Error) ? 1 : 0);
      break;
  }
}

// Fills the shared library in an order that the type texts need: a class or enumeration is added
// before a parameter or result text names it. Enumerations and the File class come before IO, the
// cursor class before ReadRec, and the database class before System, whose DB routine returns a
// Database.
void RegisterSystemLibrary() {
  TTplLibrary& Lib = *GetTplLibrary();
  TTplDbEnvironment Environment(&Lib, nullptr);
  // Both languages are set because the tables hold type names of both, such as FileType and
  // DateiTyp.
  Environment.SetLanguages(TplLanguages({tlnGerman, tlnEnglish}));
  TTplCompiler Compiler(&Environment);
  AddEnumerations(Lib);
  Lib.AddClass(std::make_unique<TTplClass>(u"Object", u"Objekt", nullptr, false));
  Lib.AddClass(std::make_unique<TTplCursorClass>());
  auto Database = std::make_unique<TTplDatabaseClass>(nullptr, true);
  auto ReadRec = std::make_unique<TTplBuiltInProcedure>(1, u"ReadRec", nullptr, TplAttributes({cmaStatic}),
                                                        u"Reads the given record");
  ReadRec->SetLanguages(LanguagesOf(E));
  ReadRec->SetParameters(Compiler.ParseParameterList(u"Cur: Cursor; RecNo: Integer"));
  Database->AddProcedure(std::move(ReadRec));
  Lib.AddClass(std::move(Database));
  auto File = std::make_unique<TTplFileClass>(u"File", u"Datei", nullptr, false);
  // Taken before the move, after which File is null. The class object itself stays where it is, so
  // its members can still be added through the reference.
  TTplClass& FileRef = *File;
  Lib.AddClass(std::move(File));
  AddPairRoutines<TTplFileProcedure>(FileRef, Compiler, kFileMembers, std::size(kFileMembers),
                                     TTplProcedureAttributes());
  auto System = std::make_unique<TTplClass>(u"System", u"System", nullptr, true);
  AddRoutines(*System, Compiler, kSystemRoutines, std::size(kSystemRoutines));
  Lib.AddClass(std::move(System));
  auto Strings = std::make_unique<TTplClass>(u"String", u"String", nullptr, true);
  AddRoutines(*Strings, Compiler, kStringRoutines, std::size(kStringRoutines));
  Lib.AddClass(std::move(Strings));
  auto Io = std::make_unique<TTplClass>(u"IO", u"IO", nullptr, true);
  AddPairRoutines<TTplSystemProcedure>(*Io, Compiler, kIoRoutines, std::size(kIoRoutines),
                                       TplAttributes({cmaStatic}));
  Lib.AddClass(std::move(Io));
  // Registered in table order, which is what gives each command its number.
  for (const TDotCommand& D : kDotCommands) {
    auto Dot = std::make_unique<TTplDotProcedure>(D.Id, D.Name, D.Description);
    Dot->SetLanguages(LanguagesOf(D.Languages));
    Lib.AddDotProcedure(std::move(Dot));
  }
  // The array classes, over the very type instances that declarations name, so that
  // "vardef A: String[]" finds its class.
  const std::pair<const char16_t*, const char16_t*> Arrays[] = {
      {u"__IntegerArray", u"Integer"}, {u"__StringArray", u"String"}, {u"__RealArray", u"Real"},
      {u"__TimeArray", u"Time"},      {u"__DateArray", u"Date"},     {u"__DateTimeArray", u"DateTime"}};
  for (const auto& [Name, Element] : Arrays) {
    auto Array = std::make_unique<TTplArrayClass>(Name, Compiler.ParseDataType(Element));
    // Only the string array gets a Clear member. It has no static attribute, unlike the other
    // TTplSystemProcedure entries made here, because it works on an array object.
    if (String(Name) == u"__StringArray") {
      auto Clear = std::make_unique<TTplSystemProcedure>(kTplArrayClearId, u"Clear", nullptr, TTplProcedureAttributes(),
                                                         u"Sets all elements of the array to their default value.");
      Clear->SetLanguages(LanguagesOf(Both));
      Array->AddProcedure(std::move(Clear));
    }
    Lib.AddClass(std::move(Array));
  }
}

// Registers the steps without running them here: each passes its function to be called later. The
// text file step also hands over EraseAllMemoryFiles as its second function; the library step has
// none.
void RegisterProceduralStartupSteps() {
  RegisterUpperStartupStep(TDozUpperStartupStep::RamTextFiles, RegisterRamTextFile, EraseAllMemoryFiles);
  RegisterUpperStartupStep(TDozUpperStartupStep::SystemLibrary, RegisterSystemLibrary, nullptr);
}

}  // namespace doz
