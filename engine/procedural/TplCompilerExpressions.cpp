// TplCompilerExpressions: types, conditions, expressions, designators, calls, arguments and
// assignment targets.
#include <algorithm>

#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/dwLocale.h"
#include "engine/language/TplLiterals.h"
#include "engine/procedural/TplCompiler.h"

#include <utility>

namespace doz {

namespace {

const TDozDataType* LanguageType(int16_t ColumnType) {
  return TDozDataType::GetZuvudODDataType(ColumnType);
}

// The language's integer is the 64-bit column type. Literals, enumeration values and integer
// defaults below are all appended with it.
const TDozDataType* IntegerType() { return LanguageType(kColumnTypeBigInt); }
const TDozDataType* BooleanType() { return LanguageType(kColumnTypeBoolean); }
const TDozDataType* StringType() { return LanguageType(kColumnTypeWideString); }

// The code of a comparison operator token, or 0.
uint16_t ComparisonCode(TTplTokenType Type) {
  // The result 0 means "no comparison operator" to CompileComparison, so a code used here must not
  // itself be 0.
  switch (Type) {
    case tptEqual: return tpcEqual;
    case tptLessThan: return tpcLess;
    case tptLessOrEqual: return tpcLessOrEqual;
    case tptGreaterThan: return tpcGreater;
    case tptGreaterOrEqual: return tpcGreaterOrEqual;
    case tptNotEqual: return tpcNotEqual;
    default: return 0;
  }
}

// The static type of one binary operation. An unknown operand type makes the result unknown
// instead of raising, so the caller that needs a type decides: arguments and indexes then raise
// 161.
const TDozDataType* ResultType(TDozDataBinaryOperator Op, const TDozDataType* Left,
                               const TDozDataType* Right) {
  if (Left == nullptr || Right == nullptr) return nullptr;
  return TDozDataType::GetResultDataType(Op, *Left, *Right);
}

}  // namespace

// Null stands for an unknown type as well as for a type that is no class, so callers need only one
// test before they look up members.
const TTplClass* TTplCompiler::AsClass(const TDozDataType* Type) const {
  return Type != nullptr && Type->ColumnType() == kColumnTypeTplClass
             ? dynamic_cast<const TTplClass*>(Type)
             : nullptr;
}

// Ids of 0 and below mean that no class is active. The result is also null without a library,
// which callers read as "no unqualified members".
const TTplClass* TTplCompiler::ActiveClass() const {
  TTplLibrary* Lib = Library();
  return FActiveClassId > 0 && Lib != nullptr ? Lib->GetClass(static_cast<uint16_t>(FActiveClassId)) : nullptr;
}

// ---- types ----

const TDozDataType* TTplCompiler::ParseType() {
  const TDozDataType* Type = nullptr;
  switch (Token()) {
    case tptString: Type = StringType(); break;
    case tptBoolean: Type = BooleanType(); break;
    case tptInteger: Type = IntegerType(); break;
    case tptReal: Type = LanguageType(kColumnTypeFloat); break;
    case tptTime: Type = LanguageType(kColumnTypeTime); break;
    case tptDate: Type = LanguageType(kColumnTypeDate); break;
    case tptDateTime: Type = LanguageType(kColumnTypeTimeStamp); break;
    case tptIdentifier: {
      TTplLibrary* Lib = Library();
      if (FEnvironment != nullptr && Lib != nullptr) {
        const String& Name = FScanner->CurrentTokenString();
        // An enumeration wins over a class of the same name. If neither is found, Type stays null
        // and the check after the switch raises.
        if (const uint16_t EnumId = FEnvironment->FindEnumeration(Name))
          Type = Lib->GetEnumeration(EnumId);
        else if (const uint16_t ClassId = FEnvironment->FindClass(Name))
          Type = Lib->GetClass(ClassId);
      }
      break;
    }
    default:
      break;
  }
  // The scanner still stands on the type's name here, so the error names that token. Moving on
  // before this check would blame the token after it.
  if (Type == nullptr) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptString);
  Next();
  if (Token() == tptLeftBracket) {
    Next();
    // The bounds must be integers, but their values are dropped: "[3, 4]" and "[]" after the same
    // element type give the same array class.
    while (Token() != tptRightBracket) {
      FScanner->GetCurrentInteger();
      Next();
      if (Token() != tptComma) break;
      Next();
    }
    FScanner->SkipToken(tptRightBracket);
    TTplLibrary* Lib = Library();
    // The array class is looked up by its element type alone, neither by the number of dimensions
    // nor by their sizes. Without a library no array type can be formed.
    const TDozDataType* ArrayClass = Lib != nullptr ? Lib->GetArrayClass(Type) : nullptr;
    if (ArrayClass == nullptr)
      throw FScanner->CreateSyntaxError(u"No array class of %s", {Type->TplName()});
    Type = ArrayClass;
  }
  return Type;
}

// ---- conditions ----

void TTplCompiler::CompileCondition() {
  CompileLogicalChain(true);
  FLastDataType = BooleanType();
}

// One method serves both precedence levels: the "or" chain takes "and" chains as its left sides,
// and those take single factors. It recurses on the right side, so "a or b or c" becomes a, jump,
// b, jump, c, tpcOr, tpcOr.
void TTplCompiler::CompileLogicalChain(bool Or) {
  // Because the right side is compiled by recursion, each further term of a flat chain costs a
  // nesting level too, not only parentheses.
  const TTplNestingGuard Nesting(*this);
  // A true left side of "or" (a false one of "and") jumps over the right side, keeping its value.
  if (Or)
    CompileLogicalChain(false);
  else
    CompileConditionFactor();
  if (Token() != (Or ? tptOr : tptAnd)) return;
  Next();
  // The target is not known until the right side has been compiled, so the jump is appended with 0
  // and patched below.
  const int32_t Jump = FProgram->AppendJump(Or ? tpcJumpIfTrue : tpcJumpIfFalse, 0);
  CompileLogicalChain(Or);
  FProgram->AppendPCode(Or ? tpcOr : tpcAnd);
  // Positions count from 1, so Size() + 1 is the byte after the tpcOr or tpcAnd just appended.
  // With 40 bytes in the program the target is 41. The jump has to pass the operator as well,
  // since without the right side there is no second operand for it.
  FProgram->UpdateJump(Jump, FProgram->Size() + 1);
}

void TTplCompiler::CompileConditionFactor() {
  const TTplNestingGuard Nesting(*this);
  // "not" covers one factor: "not a = b" gives a, b, tpcEqual, tpcNot. It cannot be repeated
  // directly; "not not a = b" raises in CompileFactor, while "not (not a = b)" compiles.
  const bool Negated = Token() == tptNot;
  if (Negated) Next();
  if (Token() == tptLeftParenthesis) {
    // A nested condition on trial; failing that, the parenthesis opens an arithmetic operand.
    const int32_t ScannerStates = FScanner->StateCount();
    // The depths of both state stacks are noted before anything is saved. An inner step that
    // raises may leave states of its own behind, and these counts tell how far to unwind.
    const int32_t ProgramStates = FProgram->StateCount();
    FScanner->SaveState();
    try {
      // Scanner and program states are saved as a pair. If the second save fails, the first is
      // dropped so that the scanner is not left with a state nobody will clear.
      FProgram->SaveState();
    } catch (...) {
      FScanner->ClearState();
      throw;
    }
    // The saved states cover only the scanner and the program. The last type and the set of used
    // tables are members of the compiler, so they are kept by hand; otherwise a dropped trial
    // would leave its tables marked as used.
    const TDozDataType* SavedType = FLastDataType;
    const TDozRltnIdxSet SavedUsed = FUsedRltns;
    const size_t Mark = BeginTrial();
    bool Taken = false;
    try {
      Next();
      CompileCondition();
      // For "(a + b) * 2 > c" the trial reads a + b, finds ")" where a comparison operator must
      // stand, and raises. The whole text is then read again as a comparison. For "(a = b)" the
      // trial ends on ")" and is kept.
      Taken = Token() == tptRightParenthesis;
    } catch (const ETplNestingTooDeep&) {
      // No other reading nests less: the depth is the error.
      EndTrial(Mark, false);
      while (FScanner->StateCount() > ScannerStates) FScanner->ClearState();
      while (FProgram->StateCount() > ProgramStates) FProgram->ClearState();
      throw;
    } catch (const Exception&) {
      // The trial's error is swallowed here. If the second reading fails too, its error is the one
      // reported, even where the text was meant as a nested condition.
      Taken = false;
    }
    EndTrial(Mark, Taken);
    if (Taken) {
      // A kept trial clears the saved states without restoring them, so the code it appended stays
      // and the scanner goes on after the ")".
      FScanner->ClearState();
      FProgram->ClearState();
      Next();
    } else {
      // States a failed inner step left behind go first.
      while (FScanner->StateCount() > ScannerStates + 1) FScanner->ClearState();
      while (FProgram->StateCount() > ProgramStates + 1) FProgram->ClearState();
      FScanner->RestoreState();
      FProgram->RestoreState();
      FLastDataType = SavedType;
      FUsedRltns = SavedUsed;
      CompileComparison();
    }
  } else {
    CompileComparison();
  }
  if (Negated) FProgram->AppendPCode(tpcNot);
}

// A comparison needs exactly one operator, so a boolean value alone is no condition: it has to be
// written as "Flag = true". In "a < b < c" the second "<" is left for the caller.
void TTplCompiler::CompileComparison() {
  CompileExpression();
  const uint16_t Code = ComparisonCode(Token());
  if (Code == 0) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptEqual);
  Next();
  CompileExpression();
  FProgram->AppendPCode(Code);
  FLastDataType = BooleanType();
}

// ---- expressions ----

const TDozDataType* TTplCompiler::CompileExpression() { return CompileOperatorChain(true); }

const TDozDataType* TTplCompiler::CompileTerm() { return CompileOperatorChain(false); }

// Appends postfix code, joined from the left: "10 - 4 - 3" becomes 10, 4, tpcSub, 3, tpcSub and
// yields 3. The additive chain takes whole multiplicative chains as operands, which gives * and /
// their higher precedence.
const TDozDataType* TTplCompiler::CompileOperatorChain(bool Additive) {
  const auto Operand = [&] { return Additive ? CompileTerm() : CompileFactor(); };
  const TTplTokenType First = Additive ? tptPlus : tptAsterisk;
  const TTplTokenType Second = Additive ? tptMinus : tptSlash;
  const TDozDataType* Type = Operand();
  while (Token() == First || Token() == Second) {
    // The operator has to be remembered before Next, because the scanner has moved far past it by
    // the time its code is appended.
    const bool IsFirst = Token() == First;
    Next();
    const TDozDataType* Right = Operand();
    FProgram->AppendPCode(Additive ? (IsFirst ? tpcAdd : tpcSub) : (IsFirst ? tpcMul : tpcDiv));
    // The type is folded in the same order as the code. Once an operand's type is unknown, the
    // type of the whole chain stays unknown.
    Type = ResultType(Additive ? (IsFirst ? dboPlus : dboMinus) : (IsFirst ? dboMultiply : dboDivide),
                      Type, Right);
  }
  FLastDataType = Type;
  return Type;
}

const TDozDataType* TTplCompiler::CompileLiteral(const String& Text) {
  TDozDataValue Value;
  const TDozDataType* Type = nullptr;
  try {
    // Errors of the literal parser that are not yet compiler errors are raised again through
    // RaiseAt with the same code and the literal's text. Compiler errors pass through unchanged,
    // and their handler has to come first to achieve that.
    ParseLiteralValue(Text, Value, Type);
  } catch (const EDozCompilerError&) {
    throw;
  } catch (const EDozEngine& E) {
    RaiseAt(E.Code(), {Text});
  }
  if (Type->IsIntegerType() && Type->ColumnType() == kColumnTypeBigInt)
    FProgram->AppendInt64Value(Type, Type->GetInteger(Value), true);
  else
    FProgram->AppendLiteralValue(*Type, Value);
  // The value is released by the type that created it, and only after the program has taken the
  // literal above.
  Type->DoneValue(Value);
  return Type;
}

const TDozDataType* TTplCompiler::CompileFactor() {
  const TTplNestingGuard Nesting(*this);
  const TDozDataType* Type = nullptr;
  // Drops the type of the operand before this one, so that it cannot be taken for this factor's
  // type while the factor is still being compiled.
  FLastDataType = nullptr;
  switch (Token()) {
    case tptLeftParenthesis:
      Next();
      Type = CompileExpression();
      FScanner->SkipToken(tptRightParenthesis);
      break;
    case tptPlus:
    case tptMinus: {
      // A sign is part of the literal's text, not an operation: "-5" is appended as one value, and
      // a plus is simply left out. So "-x" and "-(a)" are refused here, while "3 - -5" works
      // because the chain has already taken the first minus.
      const String Sign = Token() == tptMinus ? u"-" : u"";
      Next();
      if (Token() != tptNumericLiteral)
        FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptNumericLiteral);
      Type = CompileLiteral(Sign + FScanner->CurrentTokenString());
      Next();
      break;
    }
    case tptTrue:
    case tptFalse:
      {
        TDozDataValue Value;
        BooleanType()->SetInteger(Value, Token() == tptTrue ? 1 : 0);
        FProgram->AppendLiteralValue(*BooleanType(), Value);
      }
      Type = BooleanType();
      Next();
      break;
    case tptNumericLiteral:
      Type = CompileLiteral(FScanner->CurrentTokenString());
      Next();
      break;
    case tptStringLiteral:
      FProgram->AppendStringLiteral(*StringType(), FScanner->CurrentTokenString(), true);
      Type = StringType();
      Next();
      break;
    case tptIdentifier:
      Type = CompileDesignator();
      break;
    // A token that cannot begin an operand raises "member expected" for the active class, or for
    // id 0 and a placeholder name when there is none.
    default: {
      const TTplClass* Class = ActiveClass();
      throw FScanner->MemberExpected(Class != nullptr ? Class->EnglishName() : String(u"[Unknown]"),
                                     true, Class != nullptr ? static_cast<int16_t>(Class->Id()) : 0);
    }
  }
  FLastDataType = Type;
  return Type;
}

// ---- designators ----

const TDozDataType* TTplCompiler::CompileDesignator(const TTplClass* OnClass) {
  const TDozDataType* Type = CompilePrimary(OnClass);
  while (Token() == tptDot) {
    Next();
    Type = CompileMemberCall(Type);
  }
  FLastDataType = Type;
  return Type;
}

const TDozDataType* TTplCompiler::ElementType(const TDozDataType* Type, int32_t IndexCount) const {
  // Without indexes the variable keeps its own type, so a whole array can be passed on. With
  // indexes the result is the element type, however many were given.
  if (IndexCount == 0) return Type;
  const auto* Array = dynamic_cast<const TTplArrayClass*>(Type);
  if (Array == nullptr)
    throw FScanner->CreateSyntaxError(u"%s is no array", {Type != nullptr ? Type->TplName() : String()});
  return Array->ElementType();
}

// Leaves the index values on the stack in source order and returns how many there are. The caller
// must write that count into its instruction. "[]" is refused, because the first expression is
// required.
int32_t TTplCompiler::CompileIndexes() {
  if (Token() != tptLeftBracket) return 0;
  Next();
  int32_t Count = 0;
  for (;;) {
    const TDozDataType* Type = CompileExpression();
    if (Type == nullptr) RaiseAt(161, {});
    if (!Type->IsIntegerType()) RaiseAt(44, {Type->TplName() + u"->" + IntegerType()->TplName()});
    ++Count;
    if (Token() != tptComma) break;
    Next();
  }
  FScanner->SkipToken(tptRightBracket);
  return Count;
}

bool TTplCompiler::CompileTableColumn(bool Emit, TDozRltnIdx& RltnIdx, int16_t& ColumnNo,
                                      const TDozDataType*& Type) {
  if (FEnvironment == nullptr || Token() != tptIdentifier) return false;
  const String Name = FScanner->CurrentTokenString();
  bool Found = false;
  TDozRltnIdx Table = 0;
  // A cursor name counts only if "." and one of that table's columns follow. Otherwise the scanner
  // is put back and the name is tried as a plain column, so a cursor and a column may share a
  // name.
  if (FEnvironment->FindCursor(Name, Table)) {
    FScanner->SaveState();
    Next();
    if (Token() == tptDot) {
      Next();
      if (Token() == tptIdentifier &&
          FEnvironment->FindTableColumn(Table, FScanner->CurrentTokenString(), ColumnNo, Type)) {
        RltnIdx = Table;
        Found = true;
      }
    }
    if (Found)
      FScanner->ClearState();
    else
      FScanner->RestoreState();
  }
  if (!Found) Found = FEnvironment->FindTableColumn(Name, RltnIdx, ColumnNo, Type);
  if (!Found) return false;
  // The current token is now the column's name in both forms, "cursor.column" and "column", so one
  // step passes either. When the method returns false the scanner has not moved.
  Next();
  // Without Emit the table is not marked as used either; CompileAssignment does that itself for
  // its target.
  if (Emit) {
    FProgram->AppendPCode(tpcPushColumn);
    FProgram->AppendWord(static_cast<uint16_t>(RltnIdx));
    FProgram->AppendWord(static_cast<uint16_t>(ColumnNo));
    if (RltnIdx >= 0 && RltnIdx < 256) FUsedRltns.set(static_cast<size_t>(RltnIdx));
  }
  return true;
}

// Callers pass the reference form of the push; CompileArguments turns it into the copying form for
// value parameters. Indexes come first in the code: "a[2]" gives the literal 2, then the push with
// the variable's index and the count 1.
const TDozDataType* TTplCompiler::CompileVariablePush(uint16_t PCode, int32_t Index, TTplVariable* Variable) {
  Referenced(FScanner->CurrentTokenPosition(), FScanner->CurrentTokenString(), Variable, nullptr);
  if (FSqlParameterPositions != nullptr) {
    // The SQL statement sees the active procedure's locals and parameters, nothing else.
    if (PCode == tpcPushGlobal || PCode == tpcPushGlobalRef)
      throw FScanner->CreateSyntaxError(u"Module variable %s cannot be used in an SQL statement",
                                        {FScanner->CurrentTokenString()});
    // The position must be taken before Next, while the variable's name is still the current
    // token.
    FSqlParameterPositions->push_back(FScanner->CurrentTokenPosition());
  }
  Next();
  const int32_t Count = CompileIndexes();
  FProgram->AppendPCode(PCode);
  FProgram->AppendWord(static_cast<uint16_t>(Index));
  FProgram->AppendWord(static_cast<uint16_t>(Count));
  return ElementType(Variable->DataType(), Count);
}

// The numbered steps are the order of precedence: the first match wins and hides later ones, so a
// local variable hides a column of the same name. With OnClass only step 3 applies, and a name
// that is no member raises.
const TDozDataType* TTplCompiler::CompilePrimary(const TTplClass* OnClass) {
  if (Token() != tptIdentifier) {
    if (OnClass != nullptr) throw FScanner->MemberExpected(OnClass->EnglishName(), false, static_cast<int16_t>(OnClass->Id()));
    FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
  }
  const String Name = FScanner->CurrentTokenString();
  const int32_t Position = FScanner->CurrentTokenPosition();
  TTplProcedure* Proc = FActiveProcedure;
  // The permission to ignore a result is used up by the first name. In the statement "P(Q)" P may
  // be a procedure with a result, but Q, compiled as an argument of P, may not.
  const bool CallStatement = std::exchange(FCallStatement, false);

  if (OnClass == nullptr && Proc != nullptr) {
    // 1. a parameter, 2. a local variable of the active procedure.
    if (const int32_t Index = Proc->FindParameter(Name); Index >= 0)
      return CompileVariablePush(tpcPushParamRef, Index, Proc->GetParameter(Index));
    if (const int32_t Index = Proc->FindLocalVariable(Name); Index >= 0)
      return CompileVariablePush(tpcPushLocalRef, Index, Proc->GetLocalVariable(Index));
  }

  // 3. a member of the class in effect: the object's class, or the active class.
  const TTplClass* Class = OnClass != nullptr ? OnClass : ActiveClass();
  if (Class != nullptr && FEnvironment != nullptr) {
    int32_t MemberIdx = -1;
    if (FEnvironment->FindMember(Class->Id(), Name, MemberIdx)) {
      // An unqualified member works on the active object. With OnClass the object has already been
      // pushed by the expression before the dot, and a second push would leave an extra value on
      // the stack.
      if (OnClass == nullptr) FProgram->AppendPCode(tpcPushActiveObject);
      return CompileMemberInvocation(*Class, MemberIdx);
    }
  }
  if (OnClass != nullptr) throw FScanner->MemberExpected(OnClass->EnglishName(), false, static_cast<int16_t>(OnClass->Id()));

  if (FActiveModule != nullptr) {
    // 4. a global variable, 5. a procedure of the active module.
    if (const int32_t Index = FActiveModule->FindGlobalVariable(Name); Index >= 0)
      return CompileVariablePush(tpcPushGlobalRef, Index, FActiveModule->GetVariable(Index));
    if (const int32_t Index = FActiveModule->FindProcedure(Name); Index >= 0) {
      TTplProcedure* Called = FActiveModule->GetProcedure(Index);
      // The language has no statement that gives a procedure's result a value: a call used as
      // a value would hand on an empty one.
      if (Called->ResultType() != nullptr && !CallStatement)
        throw FScanner->CreateSyntaxError(u"Procedure %s gives no value; call it as a statement", {Name});
      Referenced(Position, Name, nullptr, Called);
      Next();
      CompileArguments(*Called);
      FProgram->AppendPCode(tpcCall);
      FProgram->AppendWord(FUnitNumber);
      FProgram->AppendWord(static_cast<uint16_t>(Index));
      return Called->ResultType();
    }
  }

  if (FEnvironment != nullptr) {
    // 6. a static procedure of the active class or of a default class; Choice.
    uint16_t StaticClassId = 0;
    int32_t StaticIdx = -1;
    if (FActiveClassId > 0) {
      // The active class is asked first, and the default classes only if it has no static
      // procedure of that name.
      StaticIdx = FEnvironment->FindStaticProcedure(static_cast<uint16_t>(FActiveClassId), Name);
      if (StaticIdx >= 0) StaticClassId = static_cast<uint16_t>(FActiveClassId);
    }
    if (StaticIdx < 0 && !FEnvironment->FindStaticDefaultProcedure(Name, StaticClassId, StaticIdx))
      StaticIdx = -1;
    TTplProcedure* Static = StaticIdx >= 0 ? FEnvironment->GetStaticProcedure(StaticClassId, StaticIdx) : nullptr;
    if (Static != nullptr) {
      Referenced(Position, Name, nullptr, Static);
      Next();
      // A static call has no object, so an empty value takes the place that the object has in a
      // member call; both end in tpcCallLibrary.
      FProgram->AppendPCode(tpcPushEmpty);
      CompileArguments(*Static);
      FProgram->AppendPCode(tpcCallLibrary);
      FProgram->AppendWord(StaticClassId);
      FProgram->AppendWord(static_cast<uint16_t>(StaticIdx));
      return Static->ResultType();
    }
    // Choice is no reserved word: variables, members, procedures and static procedures of that
    // name come first, but it hides a column called Choice. Case does not matter.
    if (CompareTextFolded(Name, u"Choice") == 0) return CompileChoice();

    // 7. a table column.
    TDozRltnIdx RltnIdx = 0;
    int16_t ColumnNo = 0;
    const TDozDataType* ColumnType = nullptr;
    if (CompileTableColumn(true, RltnIdx, ColumnNo, ColumnType)) return ColumnType;

    // 8. a value name of a column's enumeration.
    int32_t EnumValue = 0;
    // The value is typed as a plain integer, unlike the library enumerations below, whose names
    // keep the enumeration as their static type.
    if (FEnvironment->FindDbEnumValue(Name, EnumValue)) {
      Next();
      FProgram->AppendInt64Value(IntegerType(), EnumValue, true);
      return IntegerType();
    }

    // 9. a library enumeration and one of its value names.
    TTplLibrary* Lib = Library();
    if (const uint16_t EnumId = FEnvironment->FindEnumeration(Name); EnumId > 0 && Lib != nullptr) {
      TDozEnumType* Enum = Lib->GetEnumeration(EnumId);
      // From here on the name is taken as an enumeration and there is no way back: a missing dot
      // or an unknown value name raises.
      Next();
      FScanner->SkipToken(tptDot);
      if (Token() == tptIdentifier && Enum != nullptr)
        for (int32_t I = 0; I < Enum->ItemCount(); ++I)
          if (CompareTextFolded(Enum->EnumNames(I), FScanner->CurrentTokenString()) == 0) {
            FProgram->AppendInt64Value(IntegerType(), Enum->EnumValues(I), true);
            Next();
            return Enum;
          }
      FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
    }
  }
  // 10. nothing of that name.
  FScanner->UnexpectedToken(Name, tptIdentifier);
}

const TDozDataType* TTplCompiler::CompileMemberCall(const TDozDataType* Type) {
  const TTplClass* Class = AsClass(Type);
  if (Class == nullptr) RaiseAt(44, {(Type != nullptr ? Type->SqlName() : String()) + u"->class"});
  // A token that is no identifier gets -1 like an unknown name, so both end in the same "member
  // expected" error for this class.
  const int32_t MemberIdx = Token() == tptIdentifier ? Class->FindMember(FScanner->CurrentTokenString()) : -1;
  if (MemberIdx < 0) throw FScanner->MemberExpected(Class->EnglishName(), false, static_cast<int16_t>(Class->Id()));
  return CompileMemberInvocation(*Class, MemberIdx);
}

// The object must already be on the stack and the scanner on the member's name. The name is
// reported before Next moves past it, and the arguments go between tpcPrepareMemberCall and
// tpcCallLibrary.
const TDozDataType* TTplCompiler::CompileMemberInvocation(const TTplClass& Class, int32_t MemberIdx) {
  TTplProcedure* Member = Class.GetMember(MemberIdx);
  Referenced(FScanner->CurrentTokenPosition(), FScanner->CurrentTokenString(), nullptr, Member);
  Next();
  FProgram->AppendPCode(tpcPrepareMemberCall);
  CompileArguments(*Member);
  FProgram->AppendPCode(tpcCallLibrary);
  FProgram->AppendWord(Class.Id());
  FProgram->AppendWord(static_cast<uint16_t>(MemberIdx));
  return Member->ResultType();
}

const TDozDataType* TTplCompiler::CompileChoice() {
  Next();
  FScanner->SkipToken(tptLeftParenthesis);
  const TDozDataType* IndexType = CompileExpression();
  if (IndexType == nullptr || !IndexType->IsIntegerType()) RaiseAt(44, {String(u"Integer")});
  FScanner->SkipToken(tptComma);
  const TDozDataType* Type = CompileExpression();
  // The count includes the index, hence 2 for the index and the first value: "Choice(i, 10, 20,
  // 30)" ends with tpcChoice 4.
  uint16_t Count = 2;
  while (Token() == tptComma) {
    Next();
    const TDozDataType* Value = CompileExpression();
    ++Count;
    if (Type == nullptr || Value == nullptr) RaiseAt(44, {String(u"Choice")});
    // The common type stays as long as each new value converts to it. If one does not, but the
    // type so far converts to that value's type, the newer type takes over; if neither converts,
    // 44 is raised. Only the static type changes, no conversion code is appended.
    if (TDozDataType::CanConvert(*Value, *Type, false)) continue;
    if (!TDozDataType::CanConvert(*Type, *Value, false)) RaiseAt(44, {String(u"Choice")});
    Type = Value;
  }
  FScanner->SkipToken(tptRightParenthesis);
  FProgram->AppendPCode(tpcChoice);
  FProgram->AppendWord(Count);
  return Type;
}

// ---- arguments ----

void TTplCompiler::AppendDefaultValue(const TDozDataType* Type) {
  // Class parameters and parameters without a type have no literal that could stand for them, so
  // the empty value is pushed.
  if (Type == nullptr || AsClass(Type) != nullptr) {
    FProgram->AppendPCode(tpcPushEmpty);
    return;
  }
  TDozDataValue Value;
  Type->GetDefault(Value);
  // Booleans are kept out of the integer branch, so that their default is appended as a literal of
  // the boolean type.
  if (Type->IsIntegerType() && Type->ColumnType() != kColumnTypeBoolean) {
    FProgram->AppendInt64Value(IntegerType(), Type->GetInteger(Value), true);
  } else {
    // The default is converted from the parameter's declared type to the language's type for the
    // same column type, or to a string where there is none. Each of the two values is then
    // released by its own type.
    const TDozDataType* Literal = LanguageType(Type->ColumnType());
    if (Literal == nullptr) Literal = StringType();
    TDozDataValue Converted;
    TDozDataType::Convert(Value, Converted, *Type, *Literal, true);
    FProgram->AppendLiteralValue(*Literal, Converted);
    Literal->DoneValue(Converted);
  }
  Type->DoneValue(Value);
}

// Leaves one value on the stack for each parameter, whatever the source gave. With three
// parameters, the last one optional, "F(1, 2)" compiles two expressions and appends one default.
void TTplCompiler::CompileArguments(const TTplProcedure& TplProcedure) {
  const int32_t Count = TplProcedure.ParameterCount();
  // A procedure without parameters does not look at parentheses at all; a "(" after its name is
  // left for the caller.
  if (Count == 0) return;
  int32_t Given = 0;
  // Parentheses may be left out when every parameter is optional.
  const bool Parenthesised = Token() == tptLeftParenthesis || !TplProcedure.GetParameter(0)->IsOptional();
  if (Parenthesised) {
    FScanner->SkipToken(tptLeftParenthesis);
    if (Token() != tptRightParenthesis) {
      for (;;) {
        const TTplParameter* Param = TplProcedure.GetParameter(Given);
        // The position of the first byte the argument will append, counted from 1; the instruction
        // there is examined after the expression has been compiled.
        const int32_t Start = FProgram->Size() + 1;
        const TDozDataType* Type = nullptr;
        try {
          Type = CompileExpression();
        } catch (ETplMemberExpected& E) {
          // The same exception travels on, enriched with the type this parameter expects, which
          // the place that raised it could not know.
          E.SetExpectedDataType(Param->DataType());
          throw;
        }
        if (Type == nullptr) RaiseAt(161, {});
        if (Param->DataType() != nullptr && !TDozDataType::CanConvert(*Type, *Param->DataType(), false))
          RaiseAt(44, {Type->TplName() + u"->" + Param->DataType()->TplName()});
        // For a plain variable n, tpcPushLocalRef becomes tpcPushLocal in place; the words for
        // index and count stay as they are, so no code moves. Parameters of other pass types keep
        // the reference.
        if (Param->PassType() == tppIn) {
          // A value parameter takes a copy, not a reference.
          const uint16_t Code = FProgram->PeekPCode(Start);
          const uint16_t Copy = Code == tpcPushLocalRef   ? tpcPushLocal
                                : Code == tpcPushParamRef ? tpcPushParam
                                : Code == tpcPushGlobalRef ? tpcPushGlobal
                                                           : 0;
          if (Copy != 0) {
            int32_t Pos = Start;
            FProgram->ReplacePCode(Pos, Copy);
          }
        }
        ++Given;
        if (Token() != tptComma) break;
        // A "," after the last parameter is the error, not what follows it.
        if (Given >= Count) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptRightParenthesis);
        Next();
      }
    }
    FScanner->SkipToken(tptRightParenthesis);
  }
  for (; Given < Count; ++Given) {
    const TTplParameter* Param = TplProcedure.GetParameter(Given);
    if (!Param->IsOptional()) throw Exception(u"Not enough parameters");
    AppendDefaultValue(Param->DataType());
  }
}

// ---- assignment ----

void TTplCompiler::CompileAssignment(const TTplClass* OnClass) {
  if (Token() != tptIdentifier) throw Exception(u"Assignment expected");
  const String Name = FScanner->CurrentTokenString();
  const int32_t Position = FScanner->CurrentTokenPosition();
  // These become the three words after tpcStore. Kind is 2 for a local variable, 4 for a
  // parameter, 6 for a module variable, 8 for a member of the object on the stack and 14 for a
  // table column. For a column, Index holds the table and Count the column number.
  uint16_t Kind = 0;
  uint16_t Index = 0;
  uint16_t Count = 0;
  bool Indexable = true;
  TTplProcedure* Proc = FActiveProcedure;
  if (OnClass != nullptr) {
    int32_t MemberIdx = -1;
    if (FEnvironment == nullptr || !FEnvironment->FindMember(OnClass->Id(), Name, MemberIdx))
      throw Exception(u"Assignment expected");
    Kind = 8;
    Index = static_cast<uint16_t>(MemberIdx);
    Referenced(Position, Name, nullptr, OnClass->GetMember(MemberIdx));
    Next();
  } else if (int32_t I = Proc != nullptr ? Proc->FindLocalVariable(Name) : -1; I >= 0) {
    Kind = 2;
    Index = static_cast<uint16_t>(I);
    Referenced(Position, Name, Proc->GetLocalVariable(I), nullptr);
    Next();
  } else if (I = Proc != nullptr ? Proc->FindParameter(Name) : -1; I >= 0) {
    Kind = 4;
    Index = static_cast<uint16_t>(I);
    Referenced(Position, Name, Proc->GetParameter(I), nullptr);
    Next();
  } else {
    const TTplClass* Class = ActiveClass();
    const int32_t MemberIdx = Class != nullptr ? Class->FindMember(Name) : -1;
    const TTplProcedure* Member = MemberIdx >= 0 ? Class->GetMember(MemberIdx) : nullptr;
    const int32_t Global = FActiveModule != nullptr ? FActiveModule->FindGlobalVariable(Name) : -1;
    TDozRltnIdx RltnIdx = 0;
    int16_t ColumnNo = 0;
    const TDozDataType* ColumnType = nullptr;
    // A method, a static member or a read-only property does not stop the search: the name may
    // still be a module variable or a column. The object is pushed at once, so that it lies below
    // the value.
    if (Member != nullptr && Member->IsProperty() && !Member->IsReadOnly() && !Member->IsStatic()) {
      FProgram->AppendPCode(tpcPushActiveObject);
      Kind = 8;
      Index = static_cast<uint16_t>(MemberIdx);
      Next();
    } else if (Global >= 0) {
      Kind = 6;
      Index = static_cast<uint16_t>(Global);
      Referenced(Position, Name, FActiveModule->GetVariable(Global), nullptr);
      // CompileTableColumn has already moved past the name, so this branch alone has no Next of
      // its own. Count is taken by the column number, so indexes are not looked for.
      Next();
    } else if (CompileTableColumn(false, RltnIdx, ColumnNo, ColumnType)) {
      Kind = 14;
      Index = static_cast<uint16_t>(RltnIdx);
      Count = static_cast<uint16_t>(ColumnNo);
      Indexable = false;
      if (RltnIdx >= 0 && RltnIdx < 256) FUsedRltns.set(static_cast<size_t>(RltnIdx));
    } else {
      throw Exception(u"Assignment expected");
    }
  }
  if (Indexable) {
    // Index values are pushed before the value to be stored: "a[3] := 5" gives 3, 5, then tpcStore
    // with Count 1.
    Count = static_cast<uint16_t>(CompileIndexes());
    if (Kind == 8 && Count > 0) throw FScanner->CreateSyntaxError(u"A property cannot be indexed");
  }
  if (Token() != tptAssignment) throw Exception(u"Assignment expected");
  Next();
  CompileExpression();
  // The caller still has to remove the value with tpcPop, as this method appends none.
  FProgram->AppendPCode(tpcStore);
  FProgram->AppendWord(Kind);
  FProgram->AppendWord(Index);
  FProgram->AppendWord(Count);
}

// On success the scanner stands after the column; on failure it stands where it was. The table is
// not added to the used ones.
bool TTplCompiler::TryParseTableColumn(TDozRltnIdx& RltnIdx, int16_t& ColumnNo) {
  const TDozDataType* Type = nullptr;
  return CompileTableColumn(false, RltnIdx, ColumnNo, Type);
}

}  // namespace doz
