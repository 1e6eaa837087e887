// SqlDiffGenerator: the statements are built from small pieces whose meaning both dialects share.
// Every column reference is qualified (outer references too), every value kind keeps to its own
// kind (numbers with numbers, text with text, dates with dates), and each piece knows whether it
// can be NULL, so that NOT NULL targets only get values that exist.
#include "engine/sql/tests/SqlDiffGenerator.h"

#include <algorithm>
#include <cctype>

namespace doz::sqldiff {
namespace {

enum class TKind { Int, Float, Text, Date };
// Kinds that compare with each other.
enum class TFamily { Number, Text, Date };
TFamily FamilyOf(TKind K) {
  switch (K) {
    case TKind::Int: case TKind::Float: return TFamily::Number;
    case TKind::Text: return TFamily::Text;
    default: return TFamily::Date;
  }
}

struct TColumn {
  std::string Name;
  TKind Kind;
  std::string EngineType;
  std::string SqliteType;
  bool NotNull;
  // Holds values past 2^53, 1E16, the BIGINT range or long decimals beside the small ones.
  bool Wide = false;
};

struct TTable {
  std::string Name;
  std::vector<TColumn> Columns;
};

// A piece of a statement in both dialects.
struct TPiece {
  std::string Engine;
  std::string Sqlite;
  TKind Kind = TKind::Int;
  bool Nullable = false;
  bool IsColumn = false;
  // May hold a wide value (TColumn::Wide).
  bool Wide = false;
  // Arithmetic over a wide value: its result may land within the engine's float precision
  // (15 digits) of another value, where the engine calls two floats equal and SQLite does not;
  // no comparison is made of it.
  bool Inexact = false;
};

TPiece Same(const std::string& Text, TKind Kind, bool Nullable) {
  TPiece P;
  P.Engine = P.Sqlite = Text;
  P.Kind = Kind;
  P.Nullable = Nullable;
  return P;
}

// A table of a FROM clause as seen by the conditions and expressions inside it.
struct TScopeTable {
  std::string Alias;
  const TTable* Table;
  bool MayBeMissing;  // the null-supplying side of an outer join
};

struct TScope {
  std::vector<TScopeTable> Tables;
  const TScope* Outer = nullptr;
  int Depth = 0;  // 0: the statement's own level
};

constexpr const char* kWords[] = {"ab", "abe", "b", "ba", "bo", "ka", "kor", "ma", "mi", "pa", "ru", "u"};
constexpr const char* kDates[] = {"2013-12-31", "2014-01-05", "2014-03-01", "2014-08-01", "2015-07-20"};
// Wide values, far enough apart that no two of them are equal within 15 digits: FLOAT ones
// (past 2^53, 1E16, the BIGINT range, 1E300, long decimals) and BIGINT ones.
constexpr const char* kWideFloats[] = {"9.007199254740992E15", "1.1E16", "2E16", "-2E16", "1E17", "9.3E18",
                                       "-9.3E18", "1E300", "-1E300", "1.23456789012345", "0.000012345678"};
constexpr const char* kWideBigInts[] = {"9007199254740992", "-9007199254740992", "11000000000000000",
                                        "100000000000000000", "9223372036854775807", "-9223372036854775807"};

class TGenerator {
 public:
  TGenerator(uint64_t Seed, const TKnownFaults& Faults) : FRandom(Seed), FFaults(Faults) {}

  TDiffScript Script(int StatementCount) {
    TDiffScript S;
    FWide = Chance(40);
    MakeTables(S);
    for (int I = 0; I < StatementCount; ++I) {
      const int R = Pick(100);
      FMayFail = false;
      if (R < 12) {
        S.Statements.push_back(Change());
      } else if (R < 18) {
        S.Statements.push_back(InsertSelect());
      } else if (R < 21 && I + 1 < StatementCount) {
        // A statement the engine fails by its arithmetic, then a write of the table it read:
        // the failure must leave nothing locked.
        const TTable* Read = nullptr;
        S.Statements.push_back(FailingQuery(Read));
        FMayFail = false;
        S.Statements.push_back(Change(Read));
        ++I;
      } else {
        TDiffStatement Q = Query();
        Q.MayFailByArithmetic = FMayFail;
        S.Statements.push_back(Q);
      }
    }
    return S;
  }

 private:
  int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint64_t>(N)); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <class T>
  const T& OneOf(const std::vector<T>& V) { return V[static_cast<size_t>(Pick(static_cast<int>(V.size())))]; }

  // ---- the tables ----
  void MakeTables(TDiffScript& S) {
    const int Count = 3 + Pick(2);
    for (int T = 0; T < Count; ++T) {
      TTable Table;
      Table.Name = std::string("t") + static_cast<char>('a' + T);
      // The first column is a small whole number every table has: the usual join key.
      Table.Columns.push_back({"k", TKind::Int, "INTEGER", "INTEGER", Chance(30)});
      const int More = 2 + Pick(3);
      int Counts[4] = {0, 0, 0, 0};
      for (int C = 0; C < More; ++C) {
        const int Type = Pick(8);
        TColumn Col;
        switch (Type) {
          case 0: case 1: Col = {"i", TKind::Int, "INTEGER", "INTEGER", false}; break;
          case 2: Col = {"i", TKind::Int, "SMALLINT", "INTEGER", false}; break;
          case 3: Col = {"i", TKind::Int, "BIGINT", "INTEGER", false}; break;
          case 4: Col = {"f", TKind::Float, "FLOAT", "REAL", false}; break;
          case 5: Col = {"s", TKind::Text, "VARCHAR(" + std::to_string(6 + Pick(10)) + ")", "TEXT", false}; break;
          case 6: Col = {"s", TKind::Text, "VARWCHAR(" + std::to_string(6 + Pick(10)) + ")", "TEXT", false}; break;
          default: Col = {"d", TKind::Date, "DATE", "TEXT", false}; break;
        }
        Col.Name += std::to_string(Counts[static_cast<int>(Col.Kind)]++);
        Col.NotNull = Chance(35);
        Col.Wide = FWide && (Col.Kind == TKind::Float || Col.EngineType == "BIGINT");
        Table.Columns.push_back(Col);
      }
      std::string Engine = "CREATE TABLE " + Table.Name + " (";
      std::string Sqlite = Engine;
      for (size_t C = 0; C < Table.Columns.size(); ++C) {
        const TColumn& Col = Table.Columns[C];
        const std::string Null = Col.NotNull ? " NOT NULL" : "";
        Engine += (C ? ", " : "") + Col.Name + " " + Col.EngineType + Null;
        Sqlite += (C ? ", " : "") + Col.Name + " " + Col.SqliteType + Null;
      }
      S.Schema.push_back({Engine + ")", Sqlite + ")"});
      const int Indexes = Pick(3);
      for (int X = 0; X < Indexes; ++X) {
        const TColumn& Col = Table.Columns[static_cast<size_t>(Pick(static_cast<int>(Table.Columns.size())))];
        const std::string Text = "CREATE INDEX x" + Table.Name + std::to_string(X) + " ON " + Table.Name +
                                 " (" + Col.Name + ")";
        S.Schema.push_back({Text, Text});
      }
      const int Rows = Chance(8) ? 0 : 1 + Pick(7);
      for (int R = 0; R < Rows; ++R) {
        std::string Names, EngineValues, SqliteValues;
        for (size_t C = 0; C < Table.Columns.size(); ++C) {
          const TColumn& Col = Table.Columns[C];
          const TPiece V = (!Col.NotNull && Chance(22)) ? Same("NULL", Col.Kind, true)
                           : (Col.Wide && Chance(40)) ? WideLiteral(Col.Kind)
                                                      : Literal(Col.Kind);
          Names += (C ? ", " : "") + Col.Name;
          EngineValues += (C ? ", " : "") + V.Engine;
          SqliteValues += (C ? ", " : "") + V.Sqlite;
        }
        const std::string Head = "INSERT INTO " + Table.Name + " (" + Names + ") VALUES (";
        S.Rows.push_back({Head + EngineValues + ")", Head + SqliteValues + ")"});
      }
      FTables.push_back(Table);
    }
  }

  // ---- values ----
  TPiece Literal(TKind Kind) {
    switch (Kind) {
      case TKind::Int: return Same(std::to_string(Pick(9) - 3), Kind, false);
      case TKind::Float: {
        const int Halves = Pick(13) - 4;
        std::string Text = std::to_string(Halves / 2);
        if (Halves < 0 && Halves / 2 == 0) Text = "-0";
        Text += (Halves % 2) ? ".5" : ".0";
        return Same(Text, Kind, false);
      }
      case TKind::Text: return Same(std::string("'") + kWords[Pick(static_cast<int>(std::size(kWords)))] + "'", Kind, false);
      default: {
        const std::string Date = kDates[Pick(static_cast<int>(std::size(kDates)))];
        TPiece P = Same("'" + Date + "'", Kind, false);
        P.Engine = "DATE '" + Date + "'";
        return P;
      }
    }
  }

  // A wide value of a FLOAT (Float) or BIGINT (Int) column.
  TPiece WideLiteral(TKind Kind) {
    TPiece P = Kind == TKind::Float ? Same(kWideFloats[Pick(static_cast<int>(std::size(kWideFloats)))], Kind, false)
                                    : Same(kWideBigInts[Pick(static_cast<int>(std::size(kWideBigInts)))], Kind, false);
    P.Wide = true;
    return P;
  }

  // The columns a scope offers (its own level first), with whether each is read from outside.
  struct TColumnRef {
    const TScopeTable* Table;
    const TColumn* Column;
    int Up;  // 0: this level, 1: the level around it, ...
  };
  std::vector<TColumnRef> ColumnsOf(const TScope& Scope, bool Outer) {
    std::vector<TColumnRef> Found;
    int Up = 0;
    for (const TScope* S = &Scope; S != nullptr; S = S->Outer, ++Up) {
      if (Up > 0 && !Outer) break;
      for (const TScopeTable& T : S->Tables)
        for (const TColumn& C : T.Table->Columns) Found.push_back({&T, &C, Up});
    }
    return Found;
  }
  TPiece ColumnPiece(const TColumnRef& R) {
    TPiece P = Same(R.Table->Alias.empty() ? R.Column->Name : R.Table->Alias + "." + R.Column->Name,
                    R.Column->Kind, !R.Column->NotNull || R.Table->MayBeMissing);
    P.IsColumn = true;
    P.Wide = R.Column->Wide;
    return P;
  }
  // A column of the family (any family when Family is null), or nothing.
  bool Column(const TScope& Scope, const TFamily* Family, bool Outer, TPiece& Out, bool PreferOuter = false) {
    std::vector<TColumnRef> All = ColumnsOf(Scope, Outer);
    std::vector<TColumnRef> Fit;
    for (const TColumnRef& R : All)
      if (Family == nullptr || FamilyOf(R.Column->Kind) == *Family) Fit.push_back(R);
    if (Fit.empty()) return false;
    if (PreferOuter) {
      std::vector<TColumnRef> Outers;
      for (const TColumnRef& R : Fit)
        if (R.Up > 0) Outers.push_back(R);
      if (!Outers.empty()) Fit = Outers;
    }
    Out = ColumnPiece(OneOf(Fit));
    return true;
  }

  // ---- expressions ----
  TPiece Arithmetic(const TPiece& A, const TPiece& B, const char* Op) {
    TPiece P;
    P.Engine = A.Engine + " " + Op + " " + B.Engine;
    P.Sqlite = A.Sqlite + " " + Op + " " + B.Sqlite;
    P.Kind = (A.Kind == TKind::Float || B.Kind == TKind::Float) ? TKind::Float : TKind::Int;
    P.Nullable = A.Nullable || B.Nullable;
    P.Inexact = A.Inexact || B.Inexact;
    if (A.Wide || B.Wide) {
      // 1E300 * 1E300 overflows, a BIGINT sum leaves its range: the engine fails there.
      P.Wide = P.Inexact = true;
      FMayFail = true;
    }
    return P;
  }
  static TPiece Parenthesised(const TPiece& A) {
    TPiece P = A;
    P.Engine = "(" + A.Engine + ")";
    P.Sqlite = "(" + A.Sqlite + ")";
    P.IsColumn = false;
    return P;
  }
  TPiece Number(const TScope& Scope, int Depth, bool Outer = false) {
    const TFamily F = TFamily::Number;
    TPiece P;
    const int R = Pick(100);
    if (Depth <= 0 || R < 45) {
      if (Chance(75) && Column(Scope, &F, Outer, P)) return P;
      if (FWide && Chance(10)) return WideLiteral(Chance(50) ? TKind::Int : TKind::Float);
      return Literal(Chance(70) ? TKind::Int : TKind::Float);
    }
    if (R < 50) {
      // A whole number as a float, or a part of a date.
      const TFamily D = TFamily::Date;
      TPiece C;
      if (Chance(50) && Column(Scope, &D, Outer, C)) {
        static const char* kParts[][2] = {{"YEAR", "%Y"}, {"MONTH", "%m"}, {"DAY", "%d"}};
        const auto& Part = kParts[Pick(3)];
        TPiece E = C;
        E.Engine = std::string("EXTRACT(") + Part[0] + " FROM " + C.Engine + ")";
        E.Sqlite = std::string("CAST(strftime('") + Part[1] + "', " + C.Sqlite + ") AS INTEGER)";
        E.Kind = TKind::Int;
        E.IsColumn = false;
        return E;
      }
      TPiece N = Number(Scope, 0, Outer);
      if (N.Kind != TKind::Int) return N;
      TPiece E = N;
      E.Engine = "CAST(" + N.Engine + " AS FLOAT)";
      E.Sqlite = "CAST(" + N.Sqlite + " AS REAL)";
      E.Kind = TKind::Float;
      E.IsColumn = false;
      // A wide BIGINT as a double is rounded (2^63 - 1 becomes 2^63): within 15 digits of the
      // integer it came from, so equal to it for the engine and not for SQLite.
      E.Inexact = E.Inexact || N.Wide;
      return E;
    }
    if (R < 60) {
      TPiece A = Number(Scope, 0, Outer);
      TPiece M = A;
      if (A.IsColumn && Chance(60)) {
        M.Engine = "-" + A.Engine;
        M.Sqlite = "-" + A.Sqlite;
      } else {
        M.Engine = "-(" + A.Engine + ")";
        M.Sqlite = "-(" + A.Sqlite + ")";
      }
      M.IsColumn = false;
      return M;
    }
    static const char* kOps[] = {"+", "-", "*"};
    TPiece A = Number(Scope, Depth - 1, Outer);
    TPiece B = Number(Scope, Depth - 1, Outer);
    const TPiece Sum = Arithmetic(A, B, kOps[Pick(3)]);
    return Chance(50) ? Parenthesised(Sum) : Sum;
  }
  TPiece Value(const TScope& Scope, TFamily Family, int Depth, bool Outer = false) {
    if (Family == TFamily::Number) return Number(Scope, Depth, Outer);
    TPiece P;
    if (Chance(70) && Column(Scope, &Family, Outer, P)) return P;
    return Literal(Family == TFamily::Text ? TKind::Text : TKind::Date);
  }
  // A value that comparisons may use (no arithmetic over wide values).
  TPiece ExactValue(const TScope& Scope, TFamily Family, int Depth, bool Outer = false) {
    for (int Try = 0; Try < 4; ++Try) {
      const bool Was = FMayFail;
      TPiece V = Value(Scope, Family, Depth, Outer);
      if (!V.Inexact) return V;
      FMayFail = Was;
    }
    return Value(Scope, Family, 0, Outer);
  }
  TFamily AnyFamily() {
    const int R = Pick(10);
    return R < 6 ? TFamily::Number : (R < 8 ? TFamily::Text : TFamily::Date);
  }

  // ---- conditions ----
  static TPiece Join(const TPiece& A, const std::string& Middle, const TPiece& B) {
    TPiece P;
    P.Engine = A.Engine + Middle + B.Engine;
    P.Sqlite = A.Sqlite + Middle + B.Sqlite;
    return P;
  }
  static TPiece Wrap(const std::string& Before, const TPiece& A, const std::string& After) {
    TPiece P;
    P.Engine = Before + A.Engine + After;
    P.Sqlite = Before + A.Sqlite + After;
    return P;
  }
  TPiece Condition(const TScope& Scope, int Depth) {
    static const char* kCompare[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    const int R = Pick(Depth > 0 ? 100 : 55);
    if (R < 30) {
      const TFamily F = AnyFamily();
      if (F == TFamily::Text && Chance(30)) {
        // LIKE over a column that is never NULL (the engine makes a NULL's LIKE false, so its
        // NOT LIKE true, where SQL makes both unknown).
        std::vector<TColumnRef> Fit;
        for (const TColumnRef& C : ColumnsOf(Scope, false))
          if (C.Column->Kind == TKind::Text && C.Column->NotNull && !C.Table->MayBeMissing) Fit.push_back(C);
        if (!Fit.empty()) {
          std::string Word = kWords[Pick(static_cast<int>(std::size(kWords)))];
          std::string Pattern;
          switch (Pick(5)) {
            case 0: Pattern = Word.substr(0, 1) + "%"; break;
            case 1: Pattern = "%" + Word.substr(Word.size() - 1); break;
            case 2: Word[static_cast<size_t>(Pick(static_cast<int>(Word.size())))] = '_'; Pattern = Word; break;
            case 3: Pattern = "%" + Word + "%"; break;
            default: Pattern = Word; break;
          }
          std::string Escape;
          if (Chance(15)) {
            Pattern = Word.substr(0, 1) + "!%";
            Escape = " ESCAPE '!'";
          }
          return Wrap("", ColumnPiece(OneOf(Fit)),
                      (Chance(30) ? " NOT LIKE '" : " LIKE '") + Pattern + "'" + Escape);
        }
      }
      return Join(ExactValue(Scope, F, 1), kCompare[Pick(6)], ExactValue(Scope, F, 1));
    }
    if (R < 40) {
      TPiece C;
      if (!Column(Scope, nullptr, false, C)) C = Literal(TKind::Int);
      return Wrap("", C, Chance(50) ? " IS NULL" : " IS NOT NULL");
    }
    if (R < 47) {
      const TFamily F = AnyFamily();
      return Join(Join(ExactValue(Scope, F, 0), Chance(25) ? " NOT BETWEEN " : " BETWEEN ", ExactValue(Scope, F, 0)),
                  " AND ", ExactValue(Scope, F, 0));
    }
    if (R < 55) {
      const TFamily F = AnyFamily();
      TPiece List = ExactValue(Scope, F, 0);
      const int N = 1 + Pick(3);
      for (int I = 0; I < N; ++I)
        List = Join(List, ", ", Chance(12) ? Same("NULL", TKind::Int, true) : ExactValue(Scope, F, 0));
      return Join(ExactValue(Scope, F, 1), Chance(30) ? " NOT IN (" : " IN (", Wrap("", List, ")"));
    }
    if (R < 67) {
      const TFamily F = AnyFamily();
      if (Chance(35)) return Quantified(Scope, F);
      TPiece Left = ExactValue(Scope, F, 0);
      return Join(Left, Chance(30) ? " NOT IN (" : " IN (", Wrap("", SubQuery(Scope, &F, Depth - 1), ")"));
    }
    if (R < 79) return Wrap(Chance(30) ? "NOT EXISTS (" : "EXISTS (", SubQuery(Scope, nullptr, Depth - 1), ")");
    if (R < 85) return Wrap("NOT (", Condition(Scope, Depth - 1), ")");
    return Join(Wrap("(", Condition(Scope, Depth - 1), ""), Chance(50) ? " AND " : " OR ",
                Wrap("", Condition(Scope, Depth - 1), ")"));
  }

  std::string NewAlias(const char* Prefix) { return Prefix + std::to_string(++FAliases); }
  const TTable& AnyTable() { return OneOf(FTables); }

  // A one-table query inside a condition: one column of the family for IN, "*" for EXISTS;
  // correlated with the levels around it when it happens to name their columns.
  TPiece SubQuery(const TScope& Outer, const TFamily* Family, int Depth) {
    // IN and EXISTS over a set operation: both operands select one column of one kind, of any
    // nullability.
    if (Chance(15)) {
      const TFamily F = Family != nullptr ? *Family : AnyFamily();
      const TKind Kind = F == TFamily::Number ? (Chance(70) ? TKind::Int : TKind::Float)
                                              : (F == TFamily::Text ? TKind::Text : TKind::Date);
      TPiece A = SubSelect(Outer, &F, Depth, false, &Kind);
      TPiece B = SubSelect(Outer, &F, Depth, false, &Kind);
      static const char* kSetOps[] = {" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
      if (!A.Engine.empty() && !B.Engine.empty()) return Join(A, kSetOps[Pick(4)], B);
    }
    return SubSelect(Outer, Family, Depth, true);
  }
  // With ItemKind: the column selected is of that kind, and an empty piece answers when no
  // table has one.
  TPiece SubSelect(const TScope& Outer, const TFamily* Family, int Depth, bool MayNest,
                   const TKind* ItemKind = nullptr) {
    const TTable* Table = &AnyTable();
    const TColumn* ItemColumn = nullptr;
    if (ItemKind != nullptr) {
      for (int Try = 0; Try < 12 && ItemColumn == nullptr; ++Try) {
        Table = &AnyTable();
        std::vector<const TColumn*> Fit;
        for (const TColumn& C : Table->Columns)
          if (C.Kind == *ItemKind) Fit.push_back(&C);
        if (!Fit.empty()) ItemColumn = OneOf(Fit);
      }
      if (ItemColumn == nullptr) return TPiece();
    }
    FSubQueryTables.push_back(Table);
    TScope Scope;
    Scope.Tables.push_back({NewAlias("s"), Table, false});
    Scope.Outer = &Outer;
    Scope.Depth = Outer.Depth + 1;
    TPiece Item;
    if (ItemColumn != nullptr) {
      Item = ColumnPiece({&Scope.Tables[0], ItemColumn, 0});
    } else if (Family == nullptr) {
      Item = Same("*", TKind::Int, false);
    } else if (Chance(30)) {
      // A value of the enclosing levels' columns, perhaps with this level's.
      Item = ExactValue(Scope, *Family, 1, true);
    } else {
      if (!Column(Scope, Family, false, Item)) Item = Literal(*Family == TFamily::Number ? TKind::Int : (*Family == TFamily::Text ? TKind::Text : TKind::Date));
    }
    TPiece Q = Wrap("SELECT ", Item, " FROM " + Table->Name + " " + Scope.Tables[0].Alias);
    std::vector<TPiece> Where;
    // Correlation: a column of this table against one of a level around it.
    if (Chance(60)) {
      const TFamily F = AnyFamily();
      TPiece Inner, Out;
      if (Column(Scope, &F, false, Inner) && OuterColumn(Scope, F, Out)) Where.push_back(Join(Inner, Chance(75) ? " = " : " < ", Out));
    }
    if (Chance(45)) Where.push_back(Condition(Scope, 0));
    if (MayNest && Depth > 0 && Chance(35))
      Where.push_back(Wrap(Chance(30) ? "NOT EXISTS (" : "EXISTS (", SubSelect(Scope, nullptr, Depth - 1, true), ")"));
    for (size_t I = 0; I < Where.size(); ++I) Q = Join(Q, I == 0 ? " WHERE " : " AND ", Where[I]);
    return Q;
  }
  // «x op ALL|ANY|SOME (SELECT y FROM t s WHERE ...)»; SQLite has no quantified comparison and
  // gets its three-valued meaning from EXISTS tests of the rows where «x op y» is false (ALL)
  // or true (ANY), and of the rows where it is unknown.
  TPiece Quantified(const TScope& Outer, TFamily F) {
    static const char* kCompare[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    const TTable* Table = &AnyTable();
    FSubQueryTables.push_back(Table);
    TScope Scope;
    Scope.Tables.push_back({NewAlias("s"), Table, false});
    Scope.Outer = &Outer;
    Scope.Depth = Outer.Depth + 1;
    TPiece Item;
    if (!Column(Scope, &F, false, Item)) Item = Literal(F == TFamily::Number ? TKind::Int : (F == TFamily::Text ? TKind::Text : TKind::Date));
    const TPiece Left = ExactValue(Outer, F, 0);
    const std::string Op = kCompare[Pick(6)];
    const int Q = Pick(3);
    const char* Quantifier = Q == 0 ? " ALL (" : (Q == 1 ? " ANY (" : " SOME (");
    std::vector<TPiece> Where;
    if (Chance(50)) {
      const TFamily C = AnyFamily();
      TPiece Inner, Out;
      if (Column(Scope, &C, false, Inner) && OuterColumn(Scope, C, Out)) Where.push_back(Join(Inner, " = ", Out));
    }
    if (Chance(40)) Where.push_back(Condition(Scope, 0));
    const std::string From = " FROM " + Table->Name + " " + Scope.Tables[0].Alias;
    std::string EngineWhere, SqliteWhere;
    for (size_t I = 0; I < Where.size(); ++I) {
      EngineWhere += (I == 0 ? " WHERE " : " AND ") + Where[I].Engine;
      SqliteWhere += " AND " + Where[I].Sqlite;
    }
    TPiece P;
    P.Engine = Left.Engine + Op + Quantifier + "SELECT " + Item.Engine + From + EngineWhere + ")";
    const std::string Compared = "(" + Left.Sqlite + Op + Item.Sqlite + ")";
    const std::string Rows = "EXISTS (SELECT 1" + From + " WHERE 1 = 1" + SqliteWhere + " AND ";
    const bool All = Q == 0;
    P.Sqlite = "(CASE WHEN " + Rows + (All ? "NOT " : "") + Compared + ") THEN " + (All ? "0" : "1") +
               " WHEN " + Rows + Compared + " IS NULL) THEN NULL ELSE " + (All ? "1" : "0") + " END)";
    return P;
  }

  // A column of a level around Scope, two levels up only when allowed.
  bool OuterColumn(const TScope& Scope, TFamily F, TPiece& Out) {
    std::vector<TColumnRef> Fit;
    for (const TColumnRef& R : ColumnsOf(Scope, true))
      if (R.Up > 0 && FamilyOf(R.Column->Kind) == F) Fit.push_back(R);
    if (Fit.empty()) return false;
    // Prefer the outermost level now and then: that is where two-level references come from.
    Out = ColumnPiece(OneOf(Fit));
    return true;
  }

  // ---- queries ----
  TDiffStatement Query() {
    const int R = Pick(100);
    if (R < 16) return SetOperation();
    TScope Scope;
    TPiece From = FromClause(Scope);
    TDiffStatement S;
    std::vector<TPiece> Items;
    std::string Head = "SELECT ";
    std::string HeadEngine, HeadSqlite;
    int Top = 0;
    TPiece TailPiece;
    if (R < 34) {
      // Grouped: plain columns as the group key, aggregates beside them.
      const int Keys = 1 + Pick(2);
      std::vector<TPiece> GroupBy;
      for (int K = 0; K < Keys; ++K) {
        TPiece C;
        if (Column(Scope, nullptr, false, C)) GroupBy.push_back(C);
      }
      for (const TPiece& G : GroupBy) Items.push_back(G);
      const int Aggregates = Pick(3) + (GroupBy.empty() ? 1 : 0);
      for (int A = 0; A < Aggregates; ++A) Items.push_back(Aggregate(Scope));
      if (!GroupBy.empty()) {
        TailPiece = Wrap(" GROUP BY ", GroupBy[0], "");
        for (size_t G = 1; G < GroupBy.size(); ++G) TailPiece = Join(TailPiece, ", ", GroupBy[G]);
        if (Chance(40)) {
          static const char* kCompare[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
          TPiece Agg = Aggregate(Scope, true);
          if (Agg.Inexact) Agg = Same("COUNT(*)", TKind::Int, false);
          TPiece Having = Join(Agg, kCompare[Pick(6)], Literal(Agg.Kind));
          TailPiece = Join(TailPiece, " HAVING ", Having);
        }
      }
    } else if (R < 44) {
      const int Aggregates = 1 + Pick(3);
      for (int A = 0; A < Aggregates; ++A) Items.push_back(Aggregate(Scope));
    } else {
      const bool Distinct = Chance(25);
      // TOP n over an order of every selected column: the rows it keeps are the same rows
      // whichever of equal ones come first. SQLite writes LIMIT.
      if (Chance(15)) Top = 1 + Pick(4);
      TPiece HeadPiece = Same(Head, TKind::Int, false);
      if (Top > 0) HeadPiece.Engine += "TOP " + std::to_string(Top) + " ";
      if (Distinct) {
        HeadPiece.Engine += "DISTINCT ";
        HeadPiece.Sqlite += "DISTINCT ";
      }
      Head.clear();
      HeadEngine = HeadPiece.Engine;
      HeadSqlite = HeadPiece.Sqlite;
      const int N = 1 + Pick(4);
      for (int I = 0; I < N; ++I) Items.push_back(SelectItem(Scope));
    }
    TPiece Select = Same(Head, TKind::Int, false);
    if (!HeadEngine.empty()) {
      Select.Engine = HeadEngine;
      Select.Sqlite = HeadSqlite;
    }
    for (size_t I = 0; I < Items.size(); ++I) Select = Join(Select, I ? ", " : "", Items[I]);
    TPiece Q = Join(Select, " FROM ", From);
    if (Chance(55)) Q = Join(Q, " WHERE ", Condition(Scope, 2));
    Q = Join(Q, "", TailPiece);
    if (Top > 0) {
      TPiece Order;
      for (size_t I = 1; I <= Items.size(); ++I) {
        const bool Desc = Chance(40);
        Order = Join(Order, I == 1 ? " ORDER BY " : ", ",
                     Same(std::to_string(I) + (Desc ? " DESC" : ""), TKind::Int, false));
        S.OrderKeys.push_back(Desc ? -static_cast<int>(I) : static_cast<int>(I));
      }
      Q = Join(Q, "", Order);
      Q.Sqlite += " LIMIT " + std::to_string(Top);
    } else {
      Q = Join(Q, "", OrderBy(Items, S.OrderKeys));
    }
    S.Text = {Q.Engine, Q.Sqlite};
    return S;
  }
  // An item of a plain select list: a value, a CASE or a function of a text.
  TPiece SelectItem(const TScope& Scope) {
    const int R = Pick(100);
    if (R < 8) {
      const TPiece Then = Number(Scope, 0);
      TPiece Else = Literal(Then.Kind == TKind::Float ? TKind::Float : TKind::Int);
      TPiece C = Join(Wrap("CASE WHEN ", Condition(Scope, 0), " THEN "), "", Then);
      C = Chance(70) ? Join(Join(C, " ELSE ", Else), " END", Same("", TKind::Int, false)) : Wrap("", C, " END");
      C.Kind = Then.Kind;
      C.Nullable = true;
      return C;
    }
    if (R < 16) {
      // Functions of a text that is never NULL (the engine's length of a NULL is no NULL).
      std::vector<TColumnRef> Fit;
      for (const TColumnRef& C : ColumnsOf(Scope, false))
        if (C.Column->Kind == TKind::Text && C.Column->NotNull && !C.Table->MayBeMissing) Fit.push_back(C);
      if (!Fit.empty()) {
        const TPiece C = ColumnPiece(OneOf(Fit));
        TPiece F = C;
        F.IsColumn = false;
        switch (Pick(5)) {
          case 0: F = Wrap("UPPER(", C, ")"); break;
          case 1: F = Wrap("LOWER(", C, ")"); break;
          case 2: F = Wrap("LENGTH(", C, ")"); F.Kind = TKind::Int; return F;
          case 3: F = Wrap("TRIM(", C, ")"); break;
          default:
            F.Engine = "SUBSTRING(" + C.Engine + " FROM 1 FOR 2)";
            F.Sqlite = "substr(" + C.Sqlite + ", 1, 2)";
            break;
        }
        F.Kind = TKind::Text;
        return F;
      }
    }
    return Value(Scope, AnyFamily(), 2);
  }
  // ORDER BY some result columns, by number, or by a qualified column when allowed.
  TPiece OrderBy(const std::vector<TPiece>& Items, std::vector<int>& Keys) {
    if (!Chance(35)) return TPiece();
    const int N = 1 + Pick(std::min<int>(2, static_cast<int>(Items.size())));
    TPiece P;
    std::vector<int> Used;
    for (int I = 0; I < N; ++I) {
      const int No = 1 + Pick(static_cast<int>(Items.size()));
      if (std::find(Used.begin(), Used.end(), No) != Used.end()) continue;
      Used.push_back(No);
      const bool Desc = Chance(40);
      const TPiece& Item = Items[static_cast<size_t>(No - 1)];
      const std::string Name = (Item.IsColumn && Item.Engine.find('.') != std::string::npos)
                                   ? Item.Engine : std::to_string(No);
      P = Join(P, P.Engine.empty() ? " ORDER BY " : ", ", Same(Name + (Desc ? " DESC" : ""), TKind::Int, false));
      Keys.push_back(Desc ? -No : No);
    }
    return P;
  }
  TPiece Aggregate(const TScope& Scope, bool ForHaving = false) {
    const int R = Pick(ForHaving ? 80 : 100);
    auto Call = [](const char* Name, const TPiece& A, TKind Kind) {
      TPiece P = Wrap(Name, A, ")");
      P.Kind = Kind;
      return P;
    };
    if (R < 20) return Same("COUNT(*)", TKind::Int, false);
    if (R < 35) {
      TPiece C;
      if (!Column(Scope, nullptr, false, C)) C = Literal(TKind::Int);
      return Call("COUNT(", C, TKind::Int);
    }
    if (R < 55) {
      const TPiece N = Number(Scope, 1);
      TPiece P = Call("SUM(", N, N.Kind);
      Widen(N, P);
      return P;
    }
    if (R < 80) {
      TPiece C;
      if (!Column(Scope, nullptr, false, C)) C = Number(Scope, 1);
      return Call(Chance(50) ? "MIN(" : "MAX(", C, C.Kind);
    }
    const TPiece N = Number(Scope, 1);
    TPiece P = Call("AVG(", N, TKind::Float);
    Widen(N, P);
    return P;
  }
  // A sum or average of wide values may overflow and lands anywhere.
  void Widen(const TPiece& Argument, TPiece& Result) {
    if (!Argument.Wide) return;
    Result.Wide = Result.Inexact = true;
    FMayFail = true;
  }
  // FROM: one to three tables, joined inner, left, right or full (or listed with commas).
  TPiece FromClause(TScope& Scope) {
    const int Count = 1 + (Chance(70) ? 1 : 0) + (Chance(35) ? 1 : 0);
    Scope.Tables.reserve(3);
    TPiece From;
    for (int I = 0; I < Count; ++I) {
      const TTable& T = AnyTable();
      const std::string Alias = NewAlias("a");
      if (I == 0) {
        Scope.Tables.push_back({Alias, &T, false});
        From = Same(T.Name + " " + Alias, TKind::Int, false);
        continue;
      }
      int Type = Pick(10);  // 0-2 inner, 3-5 left, 6-7 right, 8 full, 9 comma
      static const char* kJoins[] = {" INNER JOIN ", " INNER JOIN ", " JOIN ", " LEFT JOIN ", " LEFT JOIN ",
                                     " LEFT OUTER JOIN ", " RIGHT JOIN ", " RIGHT OUTER JOIN ", " FULL JOIN ", ", "};
      if (Type == 9 && I < Count - 1) Type = 0;
      if (Type == 9) {
        Scope.Tables.push_back({Alias, &T, false});
        From = Join(From, ", ", Same(T.Name + " " + Alias, TKind::Int, false));
        continue;
      }
      // ON: an equality of this table's column with an earlier one's, perhaps with more.
      TScope OnScope;
      OnScope.Tables = Scope.Tables;
      OnScope.Tables.push_back({Alias, &T, false});
      TScope Mine;
      Mine.Tables.push_back({Alias, &T, false});
      TScope Before;
      Before.Tables = Scope.Tables;
      TPiece A, B;
      TPiece On;
      for (int Try = 0; Try < 6 && On.Engine.empty(); ++Try) {
        const TFamily F = AnyFamily();
        if (Column(Mine, &F, false, A) && Column(Before, &F, false, B)) On = Join(A, Chance(85) ? " = " : " <= ", B);
      }
      if (On.Engine.empty()) On = Same(Alias + ".k IS NOT NULL", TKind::Int, false);
      if (Chance(30)) {
        // A term of constants alone makes SQLite 3.40 drop the unmatched rows of a later RIGHT
        // JOIN (its fault): the extra term names a column.
        const TPiece More = Condition(OnScope, 0);
        bool NamesColumn = false;
        for (const TScopeTable& T : OnScope.Tables)
          NamesColumn = NamesColumn || More.Engine.find(T.Alias + ".") != std::string::npos;
        if (NamesColumn) On = Join(On, " AND ", More);
      }
      From = Join(Join(From, kJoins[Type], Same(T.Name + " " + Alias, TKind::Int, false)), " ON ", On);
      if (Type >= 6)
        for (TScopeTable& S : Scope.Tables) S.MayBeMissing = true;
      Scope.Tables.push_back({Alias, &T, Type >= 3 && Type != 6 && Type != 7});
    }
    return From;
  }
  // Two or three one-table selects of like columns, united, excepted or intersected.
  TDiffStatement SetOperation() {
    TDiffStatement S;
    const int Width = 1 + Pick(2);
    std::vector<TFamily> Families;
    std::vector<TKind> Kinds;
    for (int W = 0; W < Width; ++W) {
      const TFamily F = AnyFamily();
      Families.push_back(F);
      Kinds.push_back(F == TFamily::Number ? (Chance(70) ? TKind::Int : TKind::Float) : (F == TFamily::Text ? TKind::Text : TKind::Date));
    }
    const int Operands = 2 + (Chance(25) ? 1 : 0);
    std::vector<TPiece> Parts;
    std::vector<std::string> Ops;
    for (int O = 0; O < Operands; ++O) {
      TScope Scope;
      // A table with a column of each kind, nullable or not; a missing column may be a literal.
      const TTable* T = nullptr;
      std::vector<const TColumn*> Picked;
      for (int Try = 0; Try < 12 && T == nullptr; ++Try) {
        const TTable& Candidate = AnyTable();
        Picked.clear();
        for (int W = 0; W < Width; ++W) {
          std::vector<const TColumn*> Fit;
          for (const TColumn& C : Candidate.Columns)
            if (C.Kind == Kinds[static_cast<size_t>(W)]) Fit.push_back(&C);
          Picked.push_back(Fit.empty() ? nullptr : OneOf(Fit));
        }
        if (static_cast<int>(Picked.size()) == Width) T = &Candidate;
      }
      if (T == nullptr) return Query();
      Scope.Tables.push_back({NewAlias("a"), T, false});
      TPiece Select = Same("SELECT ", TKind::Int, false);
      for (int W = 0; W < Width; ++W) {
        const TColumn* C = Picked[static_cast<size_t>(W)];
        const TPiece Item = C == nullptr ? Literal(Kinds[static_cast<size_t>(W)]) : ColumnPiece({&Scope.Tables[0], C, 0});
        Select = Join(Select, W ? ", " : "", Item);
      }
      TPiece Operand = Join(Select, " FROM ", Same(T->Name + " " + Scope.Tables[0].Alias, TKind::Int, false));
      if (Chance(45)) Operand = Join(Operand, " WHERE ", Condition(Scope, 1));
      static const char* kSetOps[] = {" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
      if (O > 0) Ops.push_back(kSetOps[Pick(4)]);
      Parts.push_back(Operand);
    }
    // The engine nests a chain to the right, INTERSECT binding tighter; SQLite reads it from the
    // left: SQLite gets the engine's nesting through a FROM sub-query.
    TPiece Q = Parts[0];
    if (Parts.size() == 2) {
      Q = Join(Parts[0], Ops[0], Parts[1]);
    } else if (Ops[0] == " INTERSECT " && Ops[1] != " INTERSECT ") {
      Q = Join(Join(Parts[0], Ops[0], Parts[1]), Ops[1], Parts[2]);
    } else {
      const TPiece Right = Join(Parts[1], Ops[1], Parts[2]);
      Q.Engine = Parts[0].Engine + Ops[0] + Right.Engine;
      Q.Sqlite = Parts[0].Sqlite + Ops[0] + "SELECT * FROM (" + Right.Sqlite + ")";
    }
    if (Chance(35)) {
      std::vector<int> Keys;
      for (int W = 1; W <= Width; ++W) {
        const bool Desc = Chance(40);
        Q = Join(Q, W == 1 ? " ORDER BY " : ", ", Same(std::to_string(W) + (Desc ? " DESC" : ""), TKind::Int, false));
        Keys.push_back(Desc ? -W : W);
      }
      S.OrderKeys = Keys;
    }
    S.Text = {Q.Engine, Q.Sqlite};
    return S;
  }

  // ---- changes ----
  // An UPDATE or DELETE, of Forced when given. Its arithmetic never fails on the engine alone
  // (a change the engine refused would leave the two tables apart).
  TDiffStatement Change(const TTable* Forced = nullptr) {
    for (int Try = 0;; ++Try) {
      const TTable& T = Forced != nullptr ? *Forced : AnyTable();
      FSubQueryTables.clear();
      FMayFail = false;
      const bool IsDelete = Chance(35);
      FUpdated = IsDelete ? nullptr : &T;
      // Sub-queries refer to the changed table by its name.
      TScope Named;
      Named.Tables.push_back({T.Name, &T, false});
      TDiffStatement S;
      S.Kind = TStatementKind::Change;
      S.Then = "SELECT * FROM " + T.Name;
      TPiece Where;
      const bool HasWhere = Chance(85);
      if (HasWhere) {
        // Top-level names are the table's own; the sub-queries' outer references name the table.
        Where = Condition(Named, 2);
      }
      if (FMayFail && Try < 20) continue;
      if (IsDelete) {
        TPiece Q = Same("DELETE FROM " + T.Name, TKind::Int, false);
        if (HasWhere) Q = Join(Q, " WHERE ", Where);
        S.Text = {Q.Engine, Q.Sqlite};
        FUpdated = nullptr;
        return S;
      }
      // SQLite 3.40 tests an UPDATE's later rows against a sub-query over the updated table
      // as the UPDATE has changed it (through an index of a column set, or a correlated
      // EXISTS), where the engine decides every row before it changes any: a condition that
      // reads the table sets no column the condition names.
      const bool ReadsItself =
          std::find(FSubQueryTables.begin(), FSubQueryTables.end(), &T) != FSubQueryTables.end();
      std::vector<const TColumn*> Targets;
      for (const TColumn& C : T.Columns)
        if (!ReadsItself || !Names(Where.Engine, C.Name)) Targets.push_back(&C);
      if (Targets.empty()) {
        if (Try < 20) continue;
        Targets.push_back(&T.Columns.back());
      }
      TPiece Q = Same("UPDATE " + T.Name + " SET ", TKind::Int, false);
      const int N = 1 + Pick(std::min<int>(2, static_cast<int>(Targets.size())));
      std::vector<const TColumn*> Set;
      for (int I = 0; I < N; ++I) {
        const TColumn* C = OneOf(Targets);
        if (std::find(Set.begin(), Set.end(), C) != Set.end()) continue;
        Set.push_back(C);
        Q = Join(Q, Set.size() > 1 ? ", " : "", Same(C->Name + " = ", TKind::Int, false));
        Q = Join(Q, "", Assigned(Named, *C, Set));
      }
      if (HasWhere) Q = Join(Q, " WHERE ", Where);
      if (FMayFail && Try < 20) continue;
      S.Text = {Q.Engine, Q.Sqlite};
      FUpdated = nullptr;
      return S;
    }
  }

  // INSERT ... SELECT of one table's rows (NULLs, long decimals, wide values and all) into
  // another's columns of like kinds, then a read of the whole target. A NULL for a NOT NULL
  // target column fails the statement on both sides, leaving the target as it was.
  TDiffStatement InsertSelect() {
    for (int Try = 0;; ++Try) {
      FMayFail = false;
      const TTable& Target = AnyTable();
      const TTable& Source = AnyTable();
      TScope Scope;
      Scope.Tables.push_back({NewAlias("a"), &Source, false});
      std::vector<std::string> Names;
      std::vector<TPiece> Items;
      // Every NOT NULL column is given: the engine refuses an INSERT that leaves one out before
      // it reads a row, also when the query has none, where SQLite inserts nothing.
      bool Complete = true;
      for (const TColumn& C : Target.Columns) {
        if (!C.NotNull && !Chance(70)) continue;
        std::vector<TColumnRef> Fit;
        for (const TColumnRef& R : ColumnsOf(Scope, false))
          if (Holds(C, *R.Column)) Fit.push_back(R);
        if (Fit.empty()) {
          Complete = Complete && !C.NotNull;
          continue;
        }
        Names.push_back(C.Name);
        Items.push_back(ColumnPiece(OneOf(Fit)));
      }
      if ((Names.empty() || !Complete) && Try < 20) continue;
      if (Names.empty() || !Complete) return Query();
      std::string List;
      for (size_t I = 0; I < Names.size(); ++I) List += (I ? ", " : "") + Names[I];
      TPiece Q = Same("INSERT INTO " + Target.Name + " (" + List + ") SELECT ", TKind::Int, false);
      for (size_t I = 0; I < Items.size(); ++I) Q = Join(Q, I ? ", " : "", Items[I]);
      Q = Join(Q, "", Same(" FROM " + Source.Name + " " + Scope.Tables[0].Alias, TKind::Int, false));
      if (Chance(50)) Q = Join(Q, " WHERE ", Condition(Scope, 1));
      if (FMayFail && Try < 20) continue;
      TDiffStatement S;
      S.Kind = TStatementKind::Change;
      S.Text = {Q.Engine, Q.Sqlite};
      S.Then = "SELECT * FROM " + Target.Name;
      return S;
    }
  }
  // Whether column To takes every value of column From alike on both sides: the same kind, a
  // whole number into a float, never a wide value into a narrower type. A wide BIGINT is no
  // float's: the double it becomes (2^63 - 1 gives 2^63) lies within 15 digits of the integer,
  // and the engine's comparisons then call the two equal, SQLite's not.
  static bool Holds(const TColumn& To, const TColumn& From) {
    if (From.Kind == TKind::Int && To.Kind == TKind::Float) return !From.Wide;
    if (From.Kind != To.Kind) return false;
    if (From.Wide && From.Kind == TKind::Int) return To.EngineType == "BIGINT";
    return true;
  }

  // A query whose arithmetic the engine refuses for some rows (a division by zero, a float
  // overflow), inside a sub-query or not; Read is the table its outer level reads.
  TDiffStatement FailingQuery(const TTable*& Read) {
    const TTable& Outer = AnyTable();
    const TTable& Inner = AnyTable();
    Read = &Outer;
    TScope Scope;
    Scope.Tables.push_back({NewAlias("a"), &Outer, false});
    TScope Sub;
    Sub.Tables.push_back({NewAlias("s"), &Inner, false});
    Sub.Outer = &Scope;
    Sub.Depth = 1;
    const bool InSubQuery = Chance(60);
    const TScope& Where = InSubQuery ? Sub : Scope;
    const TFamily F = TFamily::Number;
    TPiece C;
    if (!Column(Where, &F, false, C)) C = Same(Where.Tables[0].Alias + ".k", TKind::Int, true);
    TPiece Failing;
    if (Chance(50)) {
      // SQLite divides by zero into NULL.
      Failing = Wrap("1 / (", C, " - " + C.Engine + ") > 0");
      Failing.Sqlite = "1 / (" + C.Sqlite + " - " + C.Sqlite + ") > 0";
    } else {
      // SQLite overflows into an infinity.
      Failing = Wrap("", C, " * 1E300 * 1E300 > 0");
    }
    TPiece Q = Same("SELECT " + Scope.Tables[0].Alias + ".k FROM " + Outer.Name + " " + Scope.Tables[0].Alias,
                    TKind::Int, false);
    if (InSubQuery) {
      const TPiece Exists = Wrap("EXISTS (SELECT * FROM " + Inner.Name + " " + Sub.Tables[0].Alias + " WHERE ",
                                 Failing, ")");
      Q = Join(Q, " WHERE ", Exists);
    } else {
      Q = Join(Q, " WHERE ", Failing);
    }
    TDiffStatement S;
    S.Text = {Q.Engine, Q.Sqlite};
    S.MayFailByArithmetic = true;
    return S;
  }
  // Whether Text names a column Name of some table («x.Name» not followed by a letter or digit).
  static bool Names(const std::string& Text, const std::string& Name) {
    const std::string Dotted = "." + Name;
    for (size_t At = Text.find(Dotted); At != std::string::npos; At = Text.find(Dotted, At + 1)) {
      const size_t End = At + Dotted.size();
      if (End == Text.size() || !std::isalnum(static_cast<unsigned char>(Text[End]))) return true;
    }
    return false;
  }
  // A value for a column of the changed table: of its kind, never NULL for a NOT NULL column,
  // reading no column an earlier assignment of the list sets (the engine assigns in order, each
  // value seeing the ones before; SQL reads the row as it was).
  TPiece Assigned(const TScope& Named, const TColumn& C, const std::vector<const TColumn*>& Set) {
    for (int Try = 0; Try < 8; ++Try) {
      TPiece V;
      if (C.Kind == TKind::Int || C.Kind == TKind::Float) {
        if (!C.NotNull && Chance(15)) {
          // A scalar sub-query, correlated with the row.
          V = ScalarSubQuery(Named, C.Kind);
        } else {
          V = Number(Named, 1);
          if (C.Kind == TKind::Int && V.Kind == TKind::Float) continue;
        }
      } else {
        const TFamily F = FamilyOf(C.Kind);
        V = Value(Named, F, 0);
      }
      if (C.NotNull && V.Nullable) continue;
      // A wide value goes into a BIGINT or FLOAT column only (SQLite's INTEGER holds it all),
      // and a wide whole number not into a FLOAT (see Holds).
      if (V.Wide && C.Kind == TKind::Int && C.EngineType != "BIGINT") continue;
      if (V.Wide && V.Kind == TKind::Int && C.Kind == TKind::Float) continue;
      bool ReadsEarlier = false;
      for (const TColumn* Earlier : Set) {
        if (Earlier == &C) break;
        const std::string Name = Named.Tables[0].Alias + "." + Earlier->Name;
        for (size_t At = V.Engine.find(Name); At != std::string::npos; At = V.Engine.find(Name, At + 1)) {
          const size_t End = At + Name.size();
          if (End == V.Engine.size() || !std::isalnum(static_cast<unsigned char>(V.Engine[End]))) ReadsEarlier = true;
        }
      }
      if (ReadsEarlier) continue;
      // A value that starts with "(" is a sub-query in the engine's SET.
      if (V.Engine[0] == '(' && V.Engine.rfind("(SELECT ", 0) != 0) continue;
      return V;
    }
    return Literal(C.Kind);
  }
  TPiece ScalarSubQuery(const TScope& Named, TKind Kind) {
    const TTable* Table = &AnyTable();
    // A SET value's sub-query reads another table: SQLite may read the updated table as the
    // UPDATE changes it (see Change).
    if (FUpdated != nullptr && FTables.size() > 1)
      while (Table->Name == FUpdated->Name) Table = &AnyTable();
    FSubQueryTables.push_back(Table);
    TScope Scope;
    Scope.Tables.push_back({NewAlias("s"), Table, false});
    Scope.Outer = &Named;
    const TFamily F = TFamily::Number;
    TPiece C;
    std::vector<const TColumn*> Fit;
    for (const TColumn& Col : Table->Columns)
      if (Col.Kind == Kind || (Kind == TKind::Float && Col.Kind == TKind::Int)) Fit.push_back(&Col);
    const TColumn* Picked = Fit.empty() ? nullptr : OneOf(Fit);
    TPiece Agg = Picked == nullptr ? Same("COUNT(*)", TKind::Int, false)
                                   : Wrap(Chance(50) ? "MAX(" : "MIN(", ColumnPiece({&Scope.Tables[0], Picked, 0}), ")");
    TPiece Q = Wrap("(SELECT ", Agg, " FROM " + Table->Name + " " + Scope.Tables[0].Alias);
    TPiece Inner, Out;
    if (Column(Scope, &F, false, Inner) && OuterColumn(Scope, F, Out)) Q = Join(Q, " WHERE ", Join(Inner, " = ", Out));
    Q = Wrap("", Q, ")");
    Q.Kind = Kind;
    Q.Nullable = true;
    Q.Wide = Picked != nullptr && Picked->Wide;
    return Q;
  }

  std::mt19937_64 FRandom;
  TKnownFaults FFaults;
  bool FWide = false;     // this script's FLOAT and BIGINT columns hold wide values
  bool FMayFail = false;  // the statement being built holds arithmetic that may fail (MayFailByArithmetic)
  std::vector<TTable> FTables;
  int FAliases = 0;
  const TTable* FUpdated = nullptr;  // the table of the UPDATE being generated
  std::vector<const TTable*> FSubQueryTables;
};

}  // namespace

TDiffScript GenerateScript(uint64_t Seed, const TKnownFaults& Faults, int StatementCount) {
  TGenerator G(Seed, Faults);
  TDiffScript S = G.Script(StatementCount);
  S.Seed = Seed;
  return S;
}

}  // namespace doz::sqldiff
