// Tests of procedure runs and evaluations through the job entries, on a Film table.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplDatabase.h"
#include "engine/procedural/TplInstructions.h"
#include "engine/session/DozCursor.h"
#include "engine/procedural/TplInterpreter.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceJobs.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using interfacetest::RecordImage;
// Column numbers count from 1, with Id as column 1. The same numbers pick a column's spec in a
// RecordImage and serve as member ids when a cursor object is asked for a column.
constexpr int16_t kTitle = 2, kPrice = 3;

// The interface fixture with a table Film (Id, Title, Price) holding ("A", 4.0), ("B", 12.5),
// ("C", 20.0), open through table handle FFilm.
class ProceduralRun : public interfacetest::InterfaceFixture {
 protected:
  // The base fixture has to come first, because the directory and the session handle used here are
  // its work. The rows get record numbers 1 to 3 in the order of the list, and the tests rely on
  // that: record 1 is A at 4.0, record 2 is B at 12.5, record 3 is C at 20.0.
  void SetUp() override {
    InterfaceFixture::SetUp();
    ASSERT_EQ(interfacetest::CreateTable(FDir.Path("db/Film.tdbt"),
                                         {{u"Id", kColumnTypeRecordId, 1},
                                          {u"Title", kColumnTypeWideString, 20},
                                          {u"Price", kColumnTypeFloat, 0}},
                                         {}),
              0);
    const int16_t Rltn = DozSessOpenTable(FSess, u"Film", u"", 15, true, false);
    ASSERT_GT(Rltn, 0);
    // The relation handle from DozSessOpenTable only serves to make this table handle. Runs,
    // evaluations and record access in the tests all take the table handle.
    FFilm = DozTableCreate(Rltn, u"f");
    ASSERT_GT(FFilm, 0);
    RecordImage Image(FFilm);
    for (auto [Title, Price] : std::vector<std::pair<const char16_t*, double>>{{u"A", 4.0}, {u"B", 12.5}, {u"C", 20.0}}) {
      ASSERT_EQ(DozTableAppend(FFilm), 0);
      // The image is fetched after the append has started, so it begins as the engine's own new
      // record. Only Title and Price are overwritten, and Id stays as the engine delivered it.
      ASSERT_EQ(DozTableGetRecord(FFilm, Image.Data(), 0), 0);
      Image.SetWide(kTitle, Title);
      // Price has to be encoded into the raw image at the position and size its spec gives.
      // PriceOf decodes with the same arguments, so the two must change together.
      WriteDoubleField(Image.Data(), Image.Spec(kPrice).InternalPosition, Image.Spec(kPrice).InternalSize,
                       Image.HasNullByte(kPrice), 6, Price, false);
      ASSERT_EQ(DozTableSetRecord(FFilm, Image.Data(), 0), 0);
      // The new record counts only once it is confirmed. SetRecord alone just hands the image to
      // the pending append.
      ASSERT_EQ(DozTableAppendConfirm(FFilm), 0) << LastError();
    }
  }
  // The table handle goes before the base fixture takes down what it was opened on.
  void TearDown() override {
    DozTableDelete(FFilm);
    InterfaceFixture::TearDown();
  }
  TDozLocalSession& Session() { return TDozLocalSession::GetLocalSession(FSess); }
  // Compiles one module "u1" of Source into the session's program.
  void Load(const String& Source) {
    // The unit keeps only a raw pointer to the source, so the text is first copied into FSource,
    // which outlives the call. A source that does not compile leaves by an EDozCompilerError, not
    // by a return code. The file name u1.prg matches the module name u1 that Execute passes.
    std::vector<DozTypes::TTplUnit> Units(1);
    DozTypes::SetUnitText(Units[0].FilePath, u"/x/u1.prg");
    FSource = Source;
    Units[0].Source = FSource.c_str();
    Session().CompileProgram(Units, String(), String());
  }
  // Runs with Film as the only open table. The result is 0 after a complete run, -100 when an
  // error ended it, and 1 when trace mode (DebugMode 2) stopped it. The details of an error are
  // then read with LastCode or LastError.
  int16_t Execute(const char16_t* Procedure = u"Main", int16_t DebugMode = 1) {
    return DozSessExecuteProcedure(FSess, 0, {FFilm}, u"u1", Procedure, DebugMode);
  }
  // The value of global variable Name of module u1.
  double Global(const String& Name) {
    // Each Load compiles a single unit, so the module is number 0. GetDouble also serves integer
    // and boolean globals, which is why tests compare a month or a flag with this one helper. Name
    // must be a global of the loaded module, since the index found is used directly.
    TTplModule* M = Session().TplProgram().GetModule(0);
    TTplVariable* V = M->GetVariable(M->FindGlobalVariable(Name));
    return V->DataType()->GetDouble(V->DataValue());
  }
  // Moves FFilm's cursor to the record as a side effect, so a test that depends on the current
  // record must position it again afterwards.
  double PriceOf(int32_t RecNo) {
    EXPECT_GE(DozTableSetRecNo(FFilm, static_cast<uint32_t>(RecNo)), 0);
    RecordImage Image(FFilm);
    EXPECT_EQ(DozTableGetRecord(FFilm, Image.Data(), 0), 0);
    double D = 0;
    ReadDoubleField(Image.Data(), Image.Spec(kPrice).InternalPosition, Image.Spec(kPrice).InternalSize,
                    Image.HasNullByte(kPrice), 6, D);
    return D;
  }
  // Gives only the code of the session's last error, where LastError gives its text. The limit of
  // 255 leaves room for the terminating zero in the 256 characters.
  int16_t LastCode() {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(FSess, Code, Msg, 255);
    return Code;
  }

  int16_t FFilm = 0;
  // Holds the text of the last compiled program, because the unit handed to the compiler points
  // into it.
  String FSource;
};

TEST_F(ProceduralRun, FilmProgramRunsThroughTheJobEntry) {
  Load(u"vardef Sum, N, R, E, F: real;\r\n"
       u"procedure Fact(K: integer; var Acc: real);\r\n"
       u"if K > 1 then Acc := Acc * K; Fact(K - 1, Acc); end; endproc;\r\n"
       u"procedure Main;\r\nvardef X: real;\r\n"
       u"Sum := 0; for each from Film where Price > 10 do Sum := Sum + Price; next;\r\n"
       u"select N := Price from Film where Title = 'B';\r\n"
       u"update Film set Price = Price * 2 where Price < 5;\r\n"
       u"try R := Sqrt(-1); except E := 1; end;\r\n"
       u"X := 1; Fact(10, X); F := X;\r\n"
       u"endproc;\r\n"
       u"procedure Failing;\r\n"
       u"try R := Sqrt(-1); finally E := 7; end; endproc;\r\n");
  EXPECT_EQ(Execute(), 0) << LastError();
  // Only B and C cost more than 10, so the loop adds 12.5 and 20.0.
  EXPECT_DOUBLE_EQ(Global(u"Sum"), 32.5);
  EXPECT_DOUBLE_EQ(Global(u"N"), 12.5);
  // A's 4.0 is below 5 and is doubled to 8.0, while B's 12.5 must stay as it was.
  EXPECT_DOUBLE_EQ(PriceOf(1), 8.0);
  EXPECT_DOUBLE_EQ(PriceOf(2), 12.5);
  EXPECT_DOUBLE_EQ(Global(u"E"), 1.0);
  // Fact passes Acc on as a var parameter through all its calls, so X in Main goes from 1 to 10! =
  // 3628800.
  EXPECT_DOUBLE_EQ(Global(u"F"), 3628800.0);
  // try ... finally without except: the finally part runs, then the error ends the run.
  EXPECT_EQ(Execute(u"Failing"), -100);
  // The run answers the general -100, and the session's last error keeps the code of the failed
  // Sqrt(-1).
  EXPECT_EQ(LastCode(), -43);
  EXPECT_DOUBLE_EQ(Global(u"E"), 7.0);
  // Trace mode stops at the first statement.
  EXPECT_EQ(Execute(u"Main", 2), 1);
  // A stopped run is not an error: the entry answers 1 and the interpreter stays in the break
  // state.
  EXPECT_EQ(Session().Interpreter().DebugState(), tdsBreaked);
  // Handles and names.
  EXPECT_EQ(DozSessExecuteProcedure(FSess, 0, {}, u"u1", u"Main", 1), -101);
  EXPECT_EQ(DozSessExecuteProcedure(77, 0, {FFilm}, u"u1", u"Main", 1), -105);
  // A procedure that does not exist and one that needs arguments, such as Fact with its two
  // parameters, are both reported by an exception and not by a negative result.
  EXPECT_THROW(Execute(u"Nothing"), Exception);
  EXPECT_THROW(Execute(u"Fact"), Exception);
}

TEST_F(ProceduralRun, DateRoutinesAndPrintingRoutinesOutsideAJob) {
  // The source mixes English names (Month, Today) with German ones (Heute, Seite), so both
  // languages must be set before it is compiled.
  Session().DbEnvironment()->SetLanguages(TplLanguages({tlnGerman, tlnEnglish}));
  Load(u"vardef M: integer; vardef S: string;\r\n"
       u"procedure Main;\r\nM := Month(CombineDateTime(Today, Now)); S := Heute;\r\nendproc;\r\n"
       u"procedure Paged;\r\nS := Seite;\r\nendproc;\r\n");
  EXPECT_EQ(Execute(), 0) << LastError();
  const std::time_t Clock = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Clock, &Local);
  // tm_mon counts months from 0, while the program's Month counts from 1.
  EXPECT_EQ(Global(u"M"), Local.tm_mon + 1);
  // The page number belongs to a printing job.
  EXPECT_EQ(Execute(u"Paged"), -100);
}

TEST_F(ProceduralRun, FilesThroughTheIoRoutinesAndFileMembers) {
  const String Path = FDir.Path("lines.txt");
  const String Dir = FDir.Path("sub/deeper");
  // The paths are pasted into the source as string literals. The file gets the line ab and then c
  // without a line end, so the second ReadLine must still deliver c and leave the file at its end.
  // CreateDirectory has to make both levels, sub and deeper, in one call, and EraseDirectory is
  // given the upper one while it still holds the lower.
  Load(u"vardef F: File; vardef L1, L2: string; vardef Ended, Existed, Gone, DirMade: boolean;\r\n"
       u"procedure Main;\r\n"
       u"F := CreateFile('" + Path + u"', FileType.Ansi); F.WriteLine('ab'); F.WriteString('c'); F.Close;\r\n"
       u"F := OpenFile('" + Path + u"', FileType.Ansi, FileAccess.Read);\r\n"
       u"L1 := F.ReadLine; L2 := F.ReadLine; Ended := F.IsEndOfFile; F.Close;\r\n"
       u"Existed := FileExists('" + Path + u"'); EraseFile('" + Path + u"'); Gone := FileExists('" + Path + u"');\r\n"
       u"CreateDirectory('" + Dir + u"'); DirMade := DirectoryExists('" + Dir + u"');\r\n"
       u"EraseDirectory('" + FDir.Path("sub") + u"', true);\r\n"
       u"endproc;\r\n");
  EXPECT_EQ(Execute(), 0) << LastError();
  TTplModule* M = Session().TplProgram().GetModule(0);
  // The string counterpart of Global. It works on the module fetched above, so it belongs to the
  // program loaded at that moment.
  const auto Text = [&](const String& Name) {
    TTplVariable* V = M->GetVariable(M->FindGlobalVariable(Name));
    return V->DataType()->GetWideString(V->DataValue());
  };
  EXPECT_EQ(Text(u"L1"), u"ab");
  EXPECT_EQ(Text(u"L2"), u"c");
  // Boolean globals read as 1.0 for true and 0.0 for false.
  for (const char16_t* Flag : {u"Ended", u"Existed", u"DirMade"}) EXPECT_EQ(Global(Flag), 1.0) << rtl::ToUtf8(Flag);
  EXPECT_EQ(Global(u"Gone"), 0.0);
  // Looks at the disk itself, so the result does not hang on the program's own DirectoryExists.
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("sub")));
}

TEST_F(ProceduralRun, ArraysOfEveryElementTypeDeclare) {
  // Apart from the one Clear, the arrays are only declared. The test is passed when every element
  // type compiles and a run that sets up such locals ends without error.
  Load(u"procedure Main;\r\nvardef S: string[]; vardef I: integer[]; vardef R: real[]; vardef T: time[];\r\n"
       u"vardef D: date[]; vardef X: datetime[];\r\nS.Clear;\r\nendproc;\r\n");
  EXPECT_EQ(Execute(), 0) << LastError();
}

TEST_F(ProceduralRun, CursorAndDatabaseObjectsReadAndWriteColumns) {
  TDozAccessor& Accessor = GetCursor(FFilm)->Accessor();
  TTplCursorClass CursorClass;
  // The object works on the accessor of FFilm's cursor, so everything called on it below moves or
  // edits that cursor. No program is compiled for this part; the value stack is filled by hand
  // instead.
  TTplCursorObject Cursor(&CursorClass, &Accessor);
  TTplValueStack Stack;
  // Calls a member of an object: the result slot, the object, the call; the slot's value.
  const auto Call = [&](TTplObject& Object, uint16_t Id) {
    // Members are told apart by their id alone here, so one dummy name does for all calls.
    TTplBuiltInProcedure Member(Id, u"m", nullptr, TTplProcedureAttributes(), String());
    // The order on the stack is part of the call: first an empty slot for the result, then the
    // object on top. After the call the object is popped, which leaves the result at position -1
    // until it has been read.
    Stack.PushEmpty();
    Stack.PushObject(&Object);
    Object.ExecuteProcedure(Member, Stack);
    Stack.Pop(1);
    const TDozDataType* Type = Stack.GetStackDataType(-1);
    // Booleans count as numbers, so yes and no answers can be compared as 1 and 0. An empty slot,
    // a null or a value of another type gives -1, a value none of the expected results uses.
    const bool Number = Type != nullptr && (Type->IsIntegerType() || Type->IsFloatType() ||
                                            Type->ColumnType() == kColumnTypeBoolean);
    const double Value = Number && !Type->IsNull(*Stack.GetStackDataValue(-1))
                             ? Type->GetDouble(*Stack.GetStackDataValue(-1))
                             : -1;
    Stack.Pop(1);
    return Value;
  };
  // Begin does not yet stand on a row: it takes the first Next to reach A with its price of 4.0.
  EXPECT_EQ(Call(Cursor, kTplCursorBegin), 0.0);
  EXPECT_EQ(Call(Cursor, kTplCursorNext), 1.0);
  EXPECT_EQ(Call(Cursor, kPrice), 4.0);
  EXPECT_EQ(Call(Cursor, 9), -1.0);  // no such column: the slot stays empty
  // Assigning a column starts editing.
  TTplBuiltInProcedure PriceMember(kPrice, u"Price", nullptr, TTplProcedureAttributes(), String());
  // An assignment needs no result slot. The object goes first and the new value on top of it, and
  // both are popped by the caller afterwards.
  Stack.PushObject(&Cursor);
  const TDozDataType* Float = TDozDataType::GetZuvudODDataType(kColumnTypeFloat);
  // Push returns the storage of the new slot, and SetDouble fills it in place.
  Float->SetDouble(*Stack.Push(Float), 6.5);
  Cursor.SetObjectProperty(PriceMember, Stack);
  Stack.Pop(2);
  EXPECT_EQ(Accessor.EditState(), esEdit);
  // Reading the column during the edit gives the pending value, not the stored 4.0.
  EXPECT_EQ(Call(Cursor, kPrice), 6.5);
  // Drops the pending 6.5, so the walk goes on from A with the record unchanged.
  Accessor.Cancel();
  // From A, two more steps reach B and C, and the step after that answers 0 because no row is
  // left.
  for (int I = 0; I < 2; ++I) EXPECT_EQ(Call(Cursor, kTplCursorNext), 1.0);
  EXPECT_EQ(Call(Cursor, kTplCursorNext), 0.0);
  // A Database class over the catalog: one member per relation; member 101 answers the first cursor.
  TTplDatabaseClass DatabaseClass(&Session().Catalog());
  // The catalog holds the fixture's own table ahead of Film, so Film is member 1.
  ASSERT_EQ(DatabaseClass.MemberCount(), 2);
  EXPECT_EQ(DatabaseClass.GetMember(0)->Id(), kTplFirstTableMember);
  EXPECT_EQ(DatabaseClass.GetMember(1)->Name(), u"Film");
  TTplDatabaseObject Database(&DatabaseClass);
  // Only one cursor object is added. Member 0 can therefore answer with it, while member 1 has no
  // cursor to give and raises EListError below.
  Database.AddCursorObject(&Cursor);
  Stack.PushEmpty();
  Stack.PushObject(&Database);
  Database.ExecuteProcedure(*DatabaseClass.GetMember(0), Stack);
  Stack.Pop(1);
  // Compares addresses: the member must hand out the very cursor object that was added.
  EXPECT_EQ(CursorClass.GetObject(*Stack.GetStackDataValue(-1)), &Cursor);
  Stack.Pop(1);
  EXPECT_THROW(Database.ExecuteProcedure(*DatabaseClass.GetMember(1), Stack), EListError);
  // In a program: DB answers no database, ReadRec does nothing.
  Load(u"vardef D: Database; vardef C: Cursor;\r\nprocedure Main;\r\nD := DB; ReadRec(C, 1);\r\nendproc;\r\n");
  EXPECT_EQ(Execute(), 0) << LastError();
}

TEST_F(ProceduralRun, EvaluateRunsDecodedTokensOnTheCurrentRecord) {
  std::vector<uint8_t> Tokens(256, 0);
  // Tokenizing answers the type of the expression's result, and the same type is passed on to each
  // evaluation.
  ASSERT_EQ(DozSessTokenize(FSess, 0, {FFilm}, Tokens.data(), u"Price * 2", 256), kColumnTypeFloat);
  // The evaluation reads whatever record the table stands on. Record 2 costs 12.5, so Price * 2
  // gives 25.
  ASSERT_GE(DozTableSetRecNo(FFilm, 2), 0);
  // The filler 0xAA differs from zero, so bytes that were written can be told from bytes left
  // alone.
  std::vector<uint8_t> Result(16, 0xAA);
  EXPECT_EQ(DozSessEvaluate(FSess, 0, {FFilm}, kColumnTypeFloat, Tokens.data(), Result.data(), 16), kColumnTypeFloat);
  const TDozDataType* Float = TDozDataType::GetZuvudODDataType(kColumnTypeFloat);
  TDozDataValue Stored;
  // Stored refers to the bytes in Result and does not own them, so Result has to stay alive and
  // unchanged until the value is read.
  Float->SetReference(Stored, Result.data());
  EXPECT_DOUBLE_EQ(Float->GetDouble(Stored), 25.0);
  // Too small a buffer: nothing written.
  std::vector<uint8_t> Small(4, 0xAA);
  EXPECT_EQ(DozSessEvaluate(FSess, 0, {FFilm}, kColumnTypeFloat, Tokens.data(), Small.data(), 4), -103);
  EXPECT_EQ(Small, std::vector<uint8_t>(4, 0xAA));
  // A cut token buffer, and a jump out of the code: -7 with the defect recorded.
  std::vector<uint8_t> Cut = Tokens;
  // The buffer starts with a four-byte count of the code bytes, lowest byte first. Lowering it by
  // three cuts off the end of the code, although the bytes themselves are still there.
  Cut[0] = static_cast<uint8_t>(Cut[0] - 3);
  EXPECT_EQ(DozSessEvaluate(FSess, 0, {FFilm}, kColumnTypeFloat, Cut.data(), Result.data(), 16), -7);
  char16_t Msg[256] = {};
  int16_t Code = 0;
  DozSessGetLastError(FSess, Code, Msg, 255);
  EXPECT_EQ(String(Msg), kTplProgramIsDefect);
  // Ten bytes of code: a jump of six bytes with the operand 100, far past the end, and a pop of
  // four bytes.
  const uint8_t OutJump[] = {10, 0, 0, 0, tpcJump, 0, 100, 0, 0, 0, tpcPop, 0, 1, 0};
  EXPECT_EQ(DozSessEvaluate(FSess, 0, {FFilm}, kColumnTypeFloat, OutJump, Result.data(), 16), -7);
  // The operand FA FF FF FF is -6 as a signed number with the lowest byte first. The jump is
  // itself six bytes long and is the whole code, and it must be refused, not run.
  const uint8_t BackJump[] = {6, 0, 0, 0, tpcJump, 0, 0xFA, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(DozSessEvaluate(FSess, 0, {FFilm}, kColumnTypeFloat, BackJump, Result.data(), 16), -7);
  EXPECT_EQ(DozSessEvaluate(77, 0, {FFilm}, kColumnTypeFloat, Tokens.data(), Result.data(), 16), -105);
  EXPECT_EQ(DozSessEvaluate(FSess, 0, {999}, kColumnTypeFloat, Tokens.data(), Result.data(), 16), -101);
}

TEST_F(ProceduralRun, EvaluateSelectionAnswersWhetherTheConditionHolds) {
  std::vector<uint8_t> Tokens(1024, 0);
  ASSERT_EQ(DozSessTokenizeSelection(FSess, {FFilm}, 0, Tokens.data(), u"Price > 10", 1024), 0);
  ASSERT_GE(DozTableSetRecNo(FFilm, 2), 0);
  // The result is not a truth value: 0 means the condition holds and 1 that it does not, while
  // errors are negative. Record 2 at 12.5 passes Price > 10, record 1 at 4.0 does not.
  EXPECT_EQ(DozSessEvaluateSelection(FSess, 0, {FFilm}, Tokens.data()), 0);
  ASSERT_GE(DozTableSetRecNo(FFilm, 1), 0);
  EXPECT_EQ(DozSessEvaluateSelection(FSess, 0, {FFilm}, Tokens.data()), 1);
  // "not" negates a comparison and a parenthesised condition.
  for (const char16_t* Negated : {u"not Price > 10", u"not (Price > 10)", u"not (Price > 10 and Price < 100)"}) {
    // Each round tokenizes into the same buffer. In the third condition record 2 satisfies both
    // parts inside the parentheses, so its negation fails, while record 1 fails the first part and
    // is selected.
    ASSERT_EQ(DozSessTokenizeSelection(FSess, {FFilm}, 0, Tokens.data(), Negated, 1024), 0);
    ASSERT_GE(DozTableSetRecNo(FFilm, 1), 0);
    EXPECT_EQ(DozSessEvaluateSelection(FSess, 0, {FFilm}, Tokens.data()), 0) << rtl::ToUtf8(Negated);
    ASSERT_GE(DozTableSetRecNo(FFilm, 2), 0);
    EXPECT_EQ(DozSessEvaluateSelection(FSess, 0, {FFilm}, Tokens.data()), 1) << rtl::ToUtf8(Negated);
  }
  // Two instructions of two bytes each, which leave two values on the stack where a condition must
  // leave one. The entry answers -7 and the last error says -161.
  const uint8_t Two[] = {4, 0, 0, 0, tpcPushEmpty, 0, tpcPushEmpty, 0};
  EXPECT_EQ(DozSessEvaluateSelection(FSess, 0, {FFilm}, Two), -7);
  EXPECT_EQ(LastCode(), -161);
}

TEST_F(ProceduralRun, ProceduralCursorFilterShowsMatchingRecords) {
  EXPECT_EQ(Session().Interpreter().DebugState(), tdsNone);
  TDozCursor* C = GetCursor(FFilm);
  ASSERT_NE(C, nullptr);
  // The filter is in the procedural syntax and has to be evaluated while the cursor moves, with no
  // program loaded. It leaves B and C.
  C->SetUserSqlFilter(u"Price > 10", tesZuvudOD, 1, false);
  int32_t Count = 0;
  // The walk goes on as long as a move answers 0 or 1. The limit of 10 keeps a cursor that never
  // reports its end from hanging the test.
  for (int32_t R = DozTableFirst(FFilm); (R == 1 || R == 0) && Count < 10; R = DozTableMoveBy(FFilm, 1)) ++Count;
  EXPECT_EQ(Count, 2);
}

// A level-4 table keeps its formula column, check and calculated index in the procedural
// language: they run on every write and survive a restructuring.
TEST_F(ProceduralRun, LevelFourFormulaCheckAndCalculatedIndex) {
  TDozTableInfo Info{};
  interfacetest::Put(Info.FileName, u"Priced");
  Info.Level = 4;
  Info.Capacity = 100;
  // Option bit 1 marks Twice as a calculated column, and its formula goes into RangeOrFormula.
  TDozFieldSpec Fields[] = {interfacetest::Field(u"Price", kColumnTypeFloat),
                            interfacetest::Field(u"Twice", kColumnTypeFloat, 0, 1)};
  interfacetest::Put(Fields[1].RangeOrFormula, u"Price * 2");
  TDozCheckSpec Check{};
  interfacetest::Put(Check.SearchCondition, u"Price > 0");
  ASSERT_EQ(DozSessCreateTable(FSess, Info, u"", 2, Fields, 0, nullptr, 1, &Check, 0, nullptr), 0) << LastError();
  const int16_t Rltn = DozSessOpenTable(FSess, u"Priced", u"", 15, true, false);
  ASSERT_GT(Rltn, 0) << LastError();
  // The key is the negated price, so ascending index order lists the highest price first. The
  // index is created while the table is empty, so each append has to maintain it.
  ASSERT_EQ(DozRltnCreateIndex(Rltn, u"ByNeg", u"(0 - Price)", false, 0, nullptr), 0) << LastError();
  const int16_t Tbl = DozTableCreate(Rltn, u"p");
  ASSERT_GT(Tbl, 0);
  // Element 0 stays unused so that a column number can be used as the index directly.
  TDozFieldSpec Spec[3];
  for (int16_t F = 1; F <= 2; ++F) ASSERT_EQ(DozTableGetFieldSpec(Tbl, F, Spec[F]), 0);
  std::vector<uint8_t> Image(static_cast<size_t>(DozTableGetRecordSize(Tbl)));
  // Decodes from the shared Image, so a record must have been fetched into it before. The 4
  // matches the table's level; the Film helpers pass 6.
  auto Read = [&](int16_t F) {
    double D = 0;
    ReadDoubleField(Image.data(), Spec[F].InternalPosition, Spec[F].InternalSize, (Spec[F].Options & 0x08) != 0, 4, D);
    return D;
  };
  auto Append = [&](double Price) {
    EXPECT_EQ(DozTableAppend(Tbl), 0);
    EXPECT_EQ(DozTableGetRecord(Tbl, Image.data(), 0), 0);
    WriteDoubleField(Image.data(), Spec[1].InternalPosition, Spec[1].InternalSize, (Spec[1].Options & 0x08) != 0, 4,
                     Price, false);
    EXPECT_EQ(DozTableSetRecord(Tbl, Image.data(), 0), 0);
    const int16_t R = DozTableAppendConfirm(Tbl);
    // A refused record leaves the append pending. It is cancelled here so that the table can be
    // used again for the next steps.
    if (R < 0) DozTableAppendCancel(Tbl);
    return R;
  };
  for (double Price : {5.0, 1.0, 3.0}) ASSERT_EQ(Append(Price), 0) << LastError();
  // -1 breaks the check Price > 0, so the confirm fails and the count stays at 3.
  EXPECT_LT(Append(-1.0), 0);
  EXPECT_EQ(DozRltnRecordCount(Rltn), 3);
  ASSERT_GE(DozTableSetRecNo(Tbl, 1), 0);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.data(), 0), 0);
  // Twice was never written by the test: for the first record it is 5.0 * 2, calculated during the
  // append.
  EXPECT_DOUBLE_EQ(Read(2), 10.0);
  auto Walk = [&] {
    std::vector<double> Prices;
    // The index is selected on every call, so the second walk, after the restructuring, also
    // proves that ByNeg can still be found.
    EXPECT_EQ(DozTableSetIndex(Tbl, u"ByNeg", false), 0) << LastError();
    for (int32_t R = DozTableFirst(Tbl); (R == 0 || R == 1) && Prices.size() < 10; R = DozTableMoveBy(Tbl, 1)) {
      EXPECT_EQ(DozTableGetRecord(Tbl, Image.data(), 0), 0);
      Prices.push_back(Read(1));
    }
    return Prices;
  };
  // Appended as 5, 1, 3 with the keys -5, -1, -3. Ascending keys give -5, -3, -1, so the prices
  // come as 5, 3, 1.
  EXPECT_EQ(Walk(), (std::vector<double>{5.0, 3.0, 1.0}));
  // A restructuring keeps the three texts.
  for (int16_t F = 0; F < 2; ++F) Fields[F].No = static_cast<int16_t>(F + 1);
  // Columns and check are handed in anew, but ByNeg is not named anywhere in the call and has to
  // survive by itself. Rltn and Tbl stay in use afterwards.
  ASSERT_EQ(DozRltnRestructure(Rltn, Info, u"", 2, Fields, 0, nullptr, 1, &Check, 0, nullptr, nullptr), 0)
      << LastError();
  TDozFieldSpec After{};
  ASSERT_EQ(DozTableGetFieldSpec(Tbl, 2, After), 0);
  EXPECT_EQ(String(After.RangeOrFormula), u"Price * 2");
  TDozCheckSpec CheckAfter{};
  ASSERT_EQ(DozRltnGetCheckSpec(Rltn, 0, CheckAfter), 0);
  EXPECT_EQ(String(CheckAfter.SearchCondition), u"Price > 0");
  char16_t Desc[64] = {};
  ASSERT_EQ(DozRltnGetIndexDesc(Rltn, u"ByNeg", Desc, 63, true, false), 0) << LastError();
  EXPECT_EQ(String(Desc), u"(0 - Price)");
  EXPECT_EQ(Walk(), (std::vector<double>{5.0, 3.0, 1.0}));
  DozTableDelete(Tbl);
}

TEST_F(ProceduralRun, LevelSixAtColumnOpensWithItsProceduralFormula) {
  TDozTableInfo Info{};
  interfacetest::Put(Info.FileName, u"AtPriced");
  Info.Level = 6;
  Info.Capacity = 100;
  TDozFieldSpec Fields[] = {interfacetest::Field(u"Id", kColumnTypeRecordId, 1),
                            interfacetest::Field(u"Price", kColumnTypeFloat, 0, kColumnNullable),
                            interfacetest::Field(u"Twice", kColumnTypeFloat, 0, 1 | kColumnNullable)};
  // The text with its leading @ must come back unchanged when the opened table is asked for the
  // column.
  interfacetest::Put(Fields[2].RangeOrFormula, u"@Price * 2");
  ASSERT_EQ(DozSessCreateTable(FSess, Info, u"", 3, Fields, 0, nullptr, 0, nullptr, 0, nullptr), 0) << LastError();
  const int16_t Rltn = DozSessOpenTable(FSess, u"AtPriced", u"", 15, true, false);
  ASSERT_GT(Rltn, 0) << LastError();
  const int16_t Tbl = DozTableCreate(Rltn, u"p");
  TDozFieldSpec Twice{};
  ASSERT_EQ(DozTableGetFieldSpec(Tbl, 3, Twice), 0);
  EXPECT_EQ(String(Twice.RangeOrFormula), u"@Price * 2");
  EXPECT_NE(Twice.Options & 1, 0);
  // An appended record computes the column.
  RecordImage Image(Tbl);
  ASSERT_EQ(DozTableAppend(Tbl), 0);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  // Only Price is written. Twice is left to the engine, which has it ready once the append is
  // confirmed.
  WriteDoubleField(Image.Data(), Image.Spec(2).InternalPosition, Image.Spec(2).InternalSize, Image.HasNullByte(2),
                   6, 12.5, false);
  ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
  ASSERT_EQ(DozTableAppendConfirm(Tbl), 0) << LastError();
  ASSERT_GE(DozTableSetRecNo(Tbl, 1), 0);
  // The record is fetched again because the local image does not yet contain the calculated 12.5 *
  // 2 = 25.
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  EXPECT_EQ(Image.Text(3), u"25");
  DozTableDelete(Tbl);
}

// A program of module u1 whose procedure Main runs with the tables Film and names open (names
// holding two records), and what it gives: the value of one global, or the error the compile or
// the run ends with. The cases run in order; the last ones change Film's prices.
struct TProgramCase {
  const char16_t* Source;
  const char16_t* Global;  // read after the run (nullptr: none)
  // Compared only when Global is given and the run ended with 0.
  double Value = 0;
  // The compile error's code, or the run's last error code (negative); 0: compiles and runs.
  int16_t Error = 0;
  // A piece of the expected message, so a case does not depend on the whole wording.
  const char16_t* MessagePart = nullptr;
  // Counted from 1 within the line: in "R := Sqrt(1, 2);" the unexpected comma is character 12.
  int32_t CharNo = 0;  // of a compile error (0: not checked)
};

// Some values worked out. Down adds 4 + 3 + 2 + 1 + 0 = 10, each call with its own Mine. The
// nested loop adds 36.5 for each of the two names, giving 73. In the loop that updates A, the rows
// read add up to 36.5 and three updates raise A from 4 to 7, giving 43.5. When Sqrt fails on the
// first row, S is 1, then 101 after the except part, and 102 with C's new price. Cases that reset
// Film's prices affect those after them.
const TProgramCase kProgramCases[] = {
    // Each call has its own locals: a var parameter writes into the caller's live variable.
    {u"vardef X: integer;\r\nprocedure P(N: integer; var Out: integer);\r\nvardef A: integer;\r\n"
     u"if N = 0 then Out := 7; else P(0, A); Out := A; end;\r\nendproc;\r\n"
     u"procedure Main;\r\nP(1, X);\r\nendproc;\r\n",
     u"X", 7},
    {u"vardef F: integer;\r\nprocedure Fib(N: integer; var R: integer);\r\nvardef A, B: integer;\r\n"
     u"if N < 2 then R := N; else Fib(N - 1, A); Fib(N - 2, B); R := A + B; end;\r\nendproc;\r\n"
     u"procedure Main;\r\nFib(10, F);\r\nendproc;\r\n",
     u"F", 55},
    {u"vardef F: integer;\r\nprocedure Down(N: integer; var R: integer);\r\nvardef Mine: integer;\r\n"
     u"Mine := N; if N > 0 then Down(N - 1, R); end; R := R + Mine;\r\nendproc;\r\n"
     u"procedure Main;\r\nF := 0; Down(4, F);\r\nendproc;\r\n",
     u"F", 10},
    // Conditions of loops and SELECT INTO take variables, and, or and not.
    {u"vardef S: real;\r\nprocedure Main;\r\nvardef Lo: real;\r\nLo := 4; S := 0;\r\n"
     u"for each from Film where Price > Lo and Price < 15 or Title = 'A' do S := S + Price; next;\r\n"
     u"endproc;\r\n",
     u"S", 16.5},
    {u"vardef G: real;\r\nprocedure Main;\r\n"
     u"select G := Price from Film where not (Title = 'C') and (Title = 'A' or Title = 'B');\r\n"
     u"G := G + 1;\r\nendproc;\r\n",
     u"G", 13.5},
    {u"vardef S: real;\r\nprocedure Main;\r\nfor each from Film where Sqrt(Price) > 2 do S := 1; next;\r\n"
     u"endproc;\r\n",
     nullptr, 0, 25, u"Only columns, literals, variables"},
    // An inner loop's body reads the row of the loop around it.
    {u"vardef S: real;\r\nprocedure Main;\r\nS := 0;\r\n"
     u"for each from Film do for each from names do S := S + Price; next; next;\r\nendproc;\r\n",
     u"S", 73},
    // A loop reads its rows under a read lock it gives back before the body writes, and when
    // an error leaves the loop: the table it walks can be changed in and after the loop.
    {u"vardef S: real;\r\nprocedure Main;\r\nvardef G: real;\r\nS := 0;\r\n"
     u"for each from Film do S := S + Price; update Film set Price = Price + 1 where Title = 'A'; next;\r\n"
     u"select G := Price from Film where Title = 'A'; S := S + G;\r\nendproc;\r\n",
     u"S", 43.5},
    {u"vardef S: real;\r\nprocedure Main;\r\nvardef G, R: real;\r\nS := 0;\r\n"
     u"try for each from Film do if Price > 0 then S := S + 1; end; R := Sqrt(-1); next; except S := S + 100; end;\r\n"
     u"update Film set Price = 1 where Title = 'C';\r\n"
     u"select G := Price from Film where Title = 'C'; S := S + G;\r\nendproc;\r\n",
     u"S", 102},
    // A procedure's result cannot be given a value: using one as a value is refused.
    {u"vardef X: integer;\r\nprocedure Twice(N: integer): integer;\r\nendproc;\r\n"
     u"procedure Main;\r\nX := Twice(4);\r\nendproc;\r\n",
     nullptr, 0, 25, u"Procedure Twice gives no value"},
    {u"vardef X: integer;\r\nprocedure Twice(N: integer): integer;\r\nX := N * 2;\r\nendproc;\r\n"
     u"procedure Main;\r\nTwice(4);\r\nendproc;\r\n",
     u"X", 8},
    // Errors that name what is wrong.
    {u"vardef S: real;\r\nprocedure Main;\r\nif (((((((((((S > 0))))))))))) then S := 1; end;\r\nendproc;\r\n",
     nullptr, 0, 25, u"Expression nested too deeply"},
    {u"vardef S: real;\r\nprocedure Main;\r\nS := 2;\r\nif ((((((((((S > 0)))))))))) then S := 1; end;\r\nendproc;\r\n",
     u"S", 1},
    {u"vardef R: real;\r\nprocedure Main;\r\nR := Sqrt(1, 2);\r\nendproc;\r\n",
     nullptr, 0, 56, u"\")\" expected but \",\" found", 12},
    {u"vardef G: real;\r\nprocedure Main;\r\nselect G := Price from Film where Title = 'B';\r\nG := G;\r\nendproc;\r\n", u"G", 12.5},
    // Embedded SQL sees the procedure's locals and parameters by their names.
    {u"vardef G: real;\r\nprocedure Main;\r\nvardef NewPrice: real; vardef K: string;\r\n"
     u"NewPrice := 99; K := 'B';\r\nupdate Film set Price = NewPrice where Title = K;\r\n"
     u"select G := Price from Film where Title = 'B';\r\nendproc;\r\n",
     u"G", 99},
    {u"vardef G: real;\r\nprocedure SetPrice(K: string; P: real);\r\n"
     u"update Film set Price = P * 2 where Title = K;\r\nendproc;\r\n"
     u"procedure Main;\r\nSetPrice('C', 5);\r\nselect G := Price from Film where Title = 'C';\r\nendproc;\r\n",
     u"G", 10},
    {u"vardef G: real;\r\nprocedure Main;\r\nupdate Film set Price = G;\r\nendproc;\r\n",
     nullptr, 0, 25, u"Module variable G cannot be used in an SQL statement"},
};

TEST_F(ProceduralRun, ProgramsGiveTheirValuesOrTheirErrors) {
  const int16_t Names = DozTableCreate(FRltn, u"n");
  ASSERT_GT(Names, 0);
  // Two records, which is what makes the inner loop over names run twice per film.
  AppendNames(Names, {1, 2});
  for (const TProgramCase& Case : kProgramCases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Source));
    try {
      Load(Case.Source);
    } catch (const EDozCompilerError& E) {
      // Also catches a case that should have compiled: its Error is 0, which does not match the
      // code of the exception.
      EXPECT_EQ(E.Code(), Case.Error) << rtl::ToUtf8(E.Message());
      if (Case.MessagePart != nullptr) {
        EXPECT_NE(E.Message().find(Case.MessagePart), String::npos) << rtl::ToUtf8(E.Message());
      }
      if (Case.CharNo != 0) {
        EXPECT_EQ(E.ErrorCharNo(), Case.CharNo);
      }
      continue;
    }
    // Reached only after a successful compile. A case whose compile error fails to appear is
    // caught here too, because its run would have to end with -100.
    const int16_t Result = DozSessExecuteProcedure(FSess, 0, {FFilm, Names}, u"u1", u"Main", 1);
    if (Case.Error == 0) {
      EXPECT_EQ(Result, 0) << LastError();
    } else {
      EXPECT_EQ(Result, -100);
      EXPECT_EQ(LastCode(), Case.Error) << LastError();
      if (Case.MessagePart != nullptr) {
        // LastError gives UTF-8 text, so the expected part is converted before the search.
        EXPECT_NE(LastError().find(rtl::ToUtf8(Case.MessagePart)), std::string::npos) << LastError();
      }
    }
    if (Case.Global != nullptr && Result == 0) {
      EXPECT_DOUBLE_EQ(Global(Case.Global), Case.Value);
    }
  }
  DozTableDelete(Names);
}

// Locate takes a condition in either syntax; mode 5 moves to the first record found.
TEST_F(ProceduralRun, LocateFindsInEitherSyntax) {
  struct TLocateCase {
    const char16_t* Condition;
    TDozExpressionSyntax Syntax;
    // 1 when a record was found, 0 when none matches, negative when the condition is in error.
    int16_t Result;
    int32_t RecNo;  // where the cursor stands afterwards
  };
  // The order matters, because each case starts where the one before left the cursor. Price < 5
  // finds record 1 although the cursor stands on 3, so the search covers the table from its start.
  // Without a match or with an unknown column the cursor does not move: it stays on 3 after Title
  // = 'Z' and on 2 after the error -44.
  const TLocateCase Cases[] = {
      {u"Price > 10", tesZuvudOD, 1, 2},
      {u"Title = 'C'", tesZuvudOD, 1, 3},
      {u"Price > 10 and Title <> 'B'", tesZuvudOD, 1, 3},
      {u"Title = 'Z'", tesZuvudOD, 0, 3},
      {u"Price < 5", tesReradUVI, 1, 1},
      {u"Title = 'B'", tesReradUVI, 1, 2},
      {u"Nothing > 1", tesZuvudOD, -44, 2},
      {u"Id = 2", tesReradUVI, 1, 2},
  };
  TDozCursor* C = GetCursor(FFilm);
  ASSERT_NE(C, nullptr);
  for (const TLocateCase& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Condition));
    EXPECT_EQ(C->Locate(Case.Condition, Case.Syntax, 5), Case.Result) << LastError();
    EXPECT_EQ(C->RecordNo(), Case.RecNo);
  }
}

// A job printed through the session's interpreter on a host whose characters are 10 x 20.
TEST_F(ProceduralRun, JobPrintsThroughTheHostCallbacks) {
  struct TPrinted {
    int32_t Page, X, Y;
    String Text;
    bool operator==(const TPrinted&) const = default;
  };
  std::vector<TPrinted> Out;
  // The callbacks use both by reference, so a new SheetHeight takes effect for the next job
  // without setting the callbacks again.
  int32_t Page = 1, SheetHeight = 200;
  TTplInterpreter& I = Session().Interpreter();
  // Every text is recorded with the page current at that moment, and the callback that starts a
  // new page raises that number.
  I.SetPrintingCallbacks([&](int32_t X, int32_t Y, const String& S) { Out.push_back({Page, X, Y, S}); },
                         [](const String&, int32_t, int32_t Count, int32_t& W, int32_t& H) {
                           // Ten units for each character and a fixed height of 20, so every
                           // expected position can be worked out by hand.
                           W = 10 * Count;
                           H = 20;
                         },
                         [&] { ++Page; },
                         [&](int32_t& W, int32_t& H) {
                           W = 300;
                           H = SheetHeight;
                         },
                         [](const String&, int16_t, bool, bool, bool) {});
  // Compiles the source as a job. The file name List.job matches the name passed to PrintJob.
  // Output and page number are reset after compiling, so each comparison sees one job only.
  const auto Print = [&](const String& Source) {
    std::vector<DozTypes::TTplUnit> Units(1);
    DozTypes::SetUnitText(Units[0].FilePath, u"/x/List.job");
    FSource = Source;
    Units[0].Source = FSource.c_str();
    Session().CompileProgram(Units, String(), String());
    Out.clear();
    Page = 1;
    I.PrintJob(u"List", &Session().TplProgram(), Session().Context());
  };
  // A right-justified field of width 100 holding four characters, after a left margin of 15.
  Print(u".ML 15\r\n.prologue\r\n$('abcd' RJust 100)\r\n");
  // Four characters take 40 of the field's 100, which leaves 60 in front of them; with the margin
  // of 15 the text starts at 75.
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 75, 0, u"abcd"}}));
  // Pages: the footer measured and kept free, then printed at each page's end; the header on
  // every new page.
  SheetHeight = 100;
  // Seite, the page number, is a German name, so the language has to be set before the job is
  // compiled.
  Session().DbEnvironment()->SetLanguages(TplLanguages({tlnGerman, tlnEnglish}));
  Print(u".prologue\r\na\r\nb\r\nc\r\nd\r\ne\r\n.header\r\n$Seite H\r\n.footer\r\nF\r\n");
  // The footer takes 20 of the 100, so the body has room for four lines at 0 to 60 and the footer
  // stands at 80. The fifth line moves to page 2, below the header at 0. The header's second piece
  // starts at 10, behind the one digit of the page number. Page 1 has no header.
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 0, 0, u"a"}, {1, 0, 20, u"b"}, {1, 0, 40, u"c"}, {1, 0, 60, u"d"},
                                        {1, 0, 80, u"F"}, {2, 0, 0, u"2"}, {2, 10, 0, u" H"}, {2, 0, 20, u"e"},
                                        {2, 0, 80, u"F"}}));
  // A line no page can hold is an error, not an endless run of pages.
  SheetHeight = 10;
  try {
    Print(u".prologue\r\nabc\r\n");
    // Reached only when the job ends without the expected error.
    FAIL();
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 52);
  }
  // The error has to come after a few pages at most.
  EXPECT_LT(Page, 5);
  EXPECT_THROW(I.PrintJob(u"Nothing", &Session().TplProgram(), Session().Context()), Exception);
}

}  // namespace
}  // namespace doz
