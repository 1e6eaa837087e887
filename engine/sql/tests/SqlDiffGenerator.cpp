// SqlDiffGenerator: the statements are built from small pieces whose meaning both dialects share.
// Every column reference is qualified (outer references too; a table's own defaults,
// calculations and checks name its columns bare), every value kind keeps to its own kind
// (numbers with numbers, text with text, dates with dates), and each piece knows whether it can
// be NULL, so that NOT NULL targets only get values that exist. The generator keeps a model of
// each table (columns, defaults, calculations, checks, indexes) that its definitions change as
// they are generated, so that later statements name what the tables then hold.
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
TKind KindOf(TFamily F) {
  return F == TFamily::Number ? TKind::Int : (F == TFamily::Text ? TKind::Text : TKind::Date);
}

struct TColumn {
  std::string Name;
  TKind Kind = TKind::Int;
  std::string EngineType;
  std::string SqliteType;
  bool NotNull = false;
  // Holds values past 2^53, 1E16, the BIGINT range or long decimals beside the small ones.
  bool Wide = false;
  // No other table has a column of this name.
  bool Own = false;
  // Its DEFAULT («DEFAULT 3» ;; «DEFAULT (3)»); empty: none.
  TDialectText Default;
  // The calculation that sets it on every write (the engine's «SET k + 1», SQLite's generated
  // column); empty: an ordinary column, which INSERT and UPDATE may write.
  TDialectText Calculation;
  bool Calculated() const { return !Calculation.Engine.empty(); }
  bool HasDefault() const { return !Default.Engine.empty(); }
};

TColumn OrdinaryColumn(const std::string& Name, TKind Kind, const std::string& EngineType,
                       const std::string& SqliteType, bool NotNull) {
  TColumn C;
  C.Name = Name;
  C.Kind = Kind;
  C.EngineType = EngineType;
  C.SqliteType = SqliteType;
  C.NotNull = NotNull;
  return C;
}

// A table's CHECK, its columns named bare.
struct TCheck {
  std::string Name;  // empty: no CONSTRAINT name
  TDialectText Condition;
};

// An index, or a table's PRIMARY KEY or UNIQUE constraint (Constraint set).
struct TIndex {
  std::string Name;
  std::vector<std::string> Columns;
  std::vector<bool> Descending;
  bool Unique = false;
  bool Constraint = false;
  bool Primary = false;
};

struct TTable {
  std::string Name;
  std::vector<TColumn> Columns;
  std::vector<TCheck> Checks;
  std::vector<TIndex> Indexes;
  int Made = 0;  // columns made so far: the number in the next new column's name
  // A check or key that ALTER TABLE added may have been refused on both sides (rows broke it)
  // and stays in the model: SQLite's table is not made anew after it (the copy would refuse
  // rows the engine's table, without it, keeps).
  bool Unsure = false;
  const TColumn* Find(const std::string& Name) const {
    for (const TColumn& C : Columns)
      if (C.Name == Name) return &C;
    return nullptr;
  }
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
  std::string Alias;  // empty: the columns are named bare (a table's own checks and calculations)
  const TTable* Table;
  bool MayBeMissing;  // the null-supplying side of an outer join
};

struct TScope {
  std::vector<TScopeTable> Tables;
  const TScope* Outer = nullptr;
  int Depth = 0;  // 0: the statement's own level
};

// Whether Text names the column Name: «x.Name», or Name bare where Bare, never followed by a
// letter or digit.
bool Names(const std::string& Text, const std::string& Name, bool Bare = false) {
  for (size_t At = Text.find(Name); At != std::string::npos; At = Text.find(Name, At + 1)) {
    const size_t End = At + Name.size();
    if (End < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[End])) || Text[End] == '_')) continue;
    const char Before = At == 0 ? ' ' : Text[At - 1];
    if (Before == '.' || (Bare && !std::isalnum(static_cast<unsigned char>(Before)) && Before != '_')) return true;
  }
  return false;
}
// Text with every bare or qualified name Old written New.
std::string Renamed(const std::string& Text, const std::string& Old, const std::string& New) {
  std::string Out;
  size_t From = 0;
  for (size_t At = Text.find(Old); At != std::string::npos; At = Text.find(Old, At + 1)) {
    const size_t End = At + Old.size();
    const char Before = At == 0 ? ' ' : Text[At - 1];
    const bool After = End < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[End])) || Text[End] == '_');
    if (After || std::isalnum(static_cast<unsigned char>(Before)) || Before == '_' || Before == '\'') continue;
    Out += Text.substr(From, At - From) + New;
    From = End;
  }
  return Out + Text.substr(From);
}

constexpr const char* kWords[] = {"ab", "abe", "b", "ba", "bo", "ka", "kor", "ma", "mi", "pa", "ru", "u"};
constexpr const char* kDates[] = {"2013-12-31", "2014-01-05", "2014-03-01", "2014-08-01", "2015-07-20"};
// Wide values, far enough apart that no two of them are equal within 15 digits: FLOAT ones
// (past 2^53, 1E16, the BIGINT range, 1E300, decimals of 15 significant digits) and BIGINT
// ones; and floats of 16 and 17 significant digits (kLongFloats), none within 15 digits of
// another value of these lists or of the small ones.
constexpr const char* kWideFloats[] = {"9.007199254740992E15", "1.1E16", "2E16", "-2E16", "1E17", "9.3E18",
                                       "-9.3E18", "1E300", "-1E300", "1.23456789012345", "0.000012345678",
                                       "-98765.4321098765", "3.14159265358979E14"};
constexpr const char* kLongFloats[] = {"0.30000000000000004", "3.1415926535897931", "-2.7182818284590451",
                                       "123456789012345.67", "12345.678901234567", "-0.1234567890123456",
                                       "6.0221407599999997E23"};
constexpr const char* kWideBigInts[] = {"9007199254740992", "-9007199254740992", "11000000000000000",
                                        "100000000000000000", "9223372036854775807", "-9223372036854775807"};
constexpr const char* kCompare[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
// The most tables a script makes (its first three or four, and those CREATE TABLE adds).
constexpr size_t kMostTables = 8;

class TGenerator {
 public:
  TGenerator(uint64_t Seed, const TKnownFaults& Faults) : FRandom(Seed), FFaults(Faults) {}

  TDiffScript Script(int StatementCount) {
    TDiffScript S;
    FWide = Chance(40);
    MakeTables(S);
    for (int I = 0; I < StatementCount;) {
      const int R = Pick(100);
      FMayFail = false;
      FRefusedByDesign = 0;
      std::vector<TDiffStatement> Made;
      // The newer forms (foreign keys, and those of the switches that are off) come beside
      // the others.
      if (Chance(30)) {
        Made = NewForm(StatementCount - I);
      } else if (R < 10) {
        Made.push_back(Change());
      } else if (R < 15) {
        Made.push_back(InsertSelect());
      } else if (R < 21) {
        Made.push_back(InsertValues());
      } else if (R < 24 && I + 1 < StatementCount) {
        // A statement the engine fails by its arithmetic, then a write of the table it read:
        // the failure must leave nothing locked.
        const TTable* Read = nullptr;
        Made.push_back(FailingQuery(Read));
        FMayFail = false;
        Made.push_back(Change(Read));
      } else if (R < 31) {
        Made = Definition(StatementCount - I);
      } else if (R < 33) {
        Made.push_back(StatementList());
      } else {
        Made.push_back(QueryStatement());
      }
      for (TDiffStatement& M : Made) S.Statements.push_back(M);
      I += static_cast<int>(Made.size());
    }
    return S;
  }

 private:
  int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint64_t>(N)); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <class T>
  const T& OneOf(const std::vector<T>& V) { return V[static_cast<size_t>(Pick(static_cast<int>(V.size())))]; }
  template <class T, size_t N>
  const T& OneOf(const T (&A)[N]) { return A[static_cast<size_t>(Pick(static_cast<int>(N)))]; }


  // ---- the tables ----
  void MakeTables(TDiffScript& S) {
    // Pointers into the list stay valid while a statement is made (NewTableStatements).
    FTables.reserve(kMostTables);
    const int Count = 3 + Pick(2);
    for (int T = 0; T < Count; ++T) {
      TTable Table = NewTable(std::string("t") + static_cast<char>('a' + T));
      S.Schema.push_back(TableText(Table, Table.Name));
      const int Indexes = Pick(3);
      for (int X = 0; X < Indexes; ++X) {
        const TIndex Index = NewIndex(Table, false);
        Table.Indexes.push_back(Index);
        S.Schema.push_back(IndexText(Table, Index));
      }
      const int Rows = Chance(8) ? 0 : 1 + Pick(7);
      for (int R = 0; R < Rows; ++R) S.Rows.push_back(RowText(Table));
      FTables.push_back(Table);
    }
  }
  // A table of the key column k and two to four more, perhaps with checks and a key.
  TTable NewTable(const std::string& Name) {
    TTable T;
    T.Name = Name;
    // The first column is a small whole number every table has: the usual join key.
    T.Columns.push_back(OrdinaryColumn("k", TKind::Int, "INTEGER", "INTEGER", Chance(30)));
    const int More = 2 + Pick(3);
    for (int C = 0; C < More; ++C) T.Columns.push_back(NewColumn(T, false));
    if (Chance(35)) {
      const int Checks = 1 + Pick(2);
      for (int C = 0; C < Checks; ++C) {
        TCheck Check;
        if (NewCheck(T, Chance(40), Check)) T.Checks.push_back(Check);
      }
    }
    if (Chance(10)) {
      TIndex Key;
      if (NewKey(T, Key)) T.Indexes.push_back(Key);
    }
    return T;
  }
  // A column of any mirrored type, perhaps with a DEFAULT or a calculation over the table's
  // columns so far. Added: by ALTER TABLE, where SQLite takes a literal DEFAULT only, a
  // calculated column only as VIRTUAL and a NOT NULL column only with a DEFAULT.
  TColumn NewColumn(TTable& T, bool Added) {
    TColumn Col;
    switch (Pick(8)) {
      case 0: case 1: Col = OrdinaryColumn("i", TKind::Int, "INTEGER", "INTEGER", false); break;
      case 2: Col = OrdinaryColumn("i", TKind::Int, "SMALLINT", "INTEGER", false); break;
      case 3: Col = OrdinaryColumn("i", TKind::Int, "BIGINT", "INTEGER", false); break;
      case 4: Col = OrdinaryColumn("f", TKind::Float, "FLOAT", "REAL", false); break;
      case 5: Col = OrdinaryColumn("s", TKind::Text, "VARCHAR(" + std::to_string(6 + Pick(10)) + ")", "TEXT", false); break;
      case 6: Col = OrdinaryColumn("s", TKind::Text, "VARWCHAR(" + std::to_string(6 + Pick(10)) + ")", "TEXT", false); break;
      default: Col = OrdinaryColumn("d", TKind::Date, "DATE", "TEXT", false); break;
    }
    // Most names are shared by the tables (i1 in ta and tc), some a table's own (ia1).
    Col.Own = Chance(30);
    Col.Name += (Col.Own ? T.Name.substr(1) : std::string()) + std::to_string(T.Made++);
    Col.NotNull = Chance(35);
    Col.Wide = FWide && (Col.Kind == TKind::Float || Col.EngineType == "BIGINT");
    const int R = Pick(100);
    if (R < 20) {
      Col.Default = DefaultOf(Col, Added);
    } else if (R < 34) {
      bool Nullable = true;
      Col.Calculation = CalculationOf(T, Col, Added, Nullable);
      // NOT NULL where its calculation never gives NULL (a NULL refuses the row on both sides,
      // and a refused row stops an INSERT ... SELECT part-way on the engine alone).
      Col.NotNull = Col.NotNull && !Nullable && !Added;
    }
    if (Added && Col.NotNull && !Col.HasDefault()) Col.NotNull = false;
    return Col;
  }
  // A DEFAULT of the column's kind: a literal (a wide one in a wide column), or a sum or
  // product of literals (SQLite writes it in parentheses, which its ALTER TABLE refuses); now
  // and then a number's or a date's literal written as a text ('5'), which both read as the
  // column's value.
  TDialectText DefaultOf(const TColumn& Col, bool Added) {
    TPiece V;
    if (!Col.Wide && Col.Kind != TKind::Text && Chance(15)) {
      const std::string Text = Literal(Col.Kind).Sqlite;  // a date's is '2014-01-05' already
      V = Same(Text[0] == '\'' ? Text : "'" + Text + "'", Col.Kind, false);
    } else if (Col.Wide && Chance(40)) {
      V = WideLiteral(Col.Kind);
    } else if (Col.Kind == TKind::Float && Chance(20)) {
      V = Literal(TKind::Int);
    } else if (FamilyOf(Col.Kind) == TFamily::Number && !Added && Chance(25)) {
      V = Join(Literal(Col.Kind), Chance(50) ? " + " : " * ", Literal(TKind::Int));
    } else {
      V = Literal(Col.Kind);
    }
    return {"DEFAULT " + V.Engine, "DEFAULT " + (Added ? V.Sqlite : "(" + V.Sqlite + ")")};
  }
  // A calculation of the column's kind over the table's ordinary columns that hold no wide
  // value (whose arithmetic could fail on the engine alone), named bare.
  TDialectText CalculationOf(const TTable& T, const TColumn& Col, bool Added, bool& Nullable) {
    std::vector<const TColumn*> Ints, Numbers, Texts, Dates;
    for (const TColumn& C : T.Columns) {
      if (C.Calculated() || C.Wide) continue;
      if (C.Kind == TKind::Int) Ints.push_back(&C);
      if (FamilyOf(C.Kind) == TFamily::Number) Numbers.push_back(&C);
      if (C.Kind == TKind::Text && C.NotNull) Texts.push_back(&C);
      if (C.Kind == TKind::Date) Dates.push_back(&C);
    }
    auto Bare = [](const TColumn* C) { return Same(C->Name, C->Kind, !C->NotNull); };
    TPiece V;
    switch (Col.Kind) {
      case TKind::Int: {
        const TPiece A = Bare(OneOf(Ints));
        switch (Pick(4)) {
          case 0: V = Join(A, " + ", Literal(TKind::Int)); break;
          case 1: V = Join(A, " - ", Bare(OneOf(Ints))); break;
          case 2: V = Wrap("-", A, ""); break;
          default: V = Join(A, " * ", Same("2", TKind::Int, false)); break;
        }
        break;
      }
      case TKind::Float: {
        const TPiece A = Bare(OneOf(Numbers));
        switch (Pick(4)) {
          case 0: V = Join(A, " * ", Same("1.5", TKind::Float, false)); break;
          case 1: V = Join(A, " + ", Literal(TKind::Float)); break;
          case 2: V = Join(A, " - ", Bare(OneOf(Numbers))); break;
          default:
            V.Engine = "CAST(" + A.Engine + " AS FLOAT)";
            V.Sqlite = "CAST(" + A.Sqlite + " AS REAL)";
            break;
        }
        break;
      }
      case TKind::Text: {
        if (Texts.empty()) {
          V = Literal(TKind::Text);
          break;
        }
        // No UPPER: the engine's collation orders 'U' after 'b', SQLite's bytes before.
        const TPiece A = Bare(OneOf(Texts));
        switch (Pick(3)) {
          case 0: V = Wrap("LOWER(", A, ")"); break;
          case 1: V = Wrap("TRIM(", A, ")"); break;
          default:
            V.Engine = "SUBSTRING(" + A.Engine + " FROM 1 FOR 2)";
            V.Sqlite = "substr(" + A.Sqlite + ", 1, 2)";
            break;
        }
        break;
      }
      default:
        V = Dates.empty() || Chance(30) ? Literal(TKind::Date) : Bare(OneOf(Dates));
        break;
    }
    Nullable = false;
    for (const TColumn& C : T.Columns) Nullable = Nullable || (!C.NotNull && Names(V.Engine, C.Name, true));
    return {"SET " + V.Engine, "GENERATED ALWAYS AS (" + V.Sqlite + (Added ? ") VIRTUAL" : ") STORED")};
  }
  // A check over the table's ordinary columns, named bare.
  bool NewCheck(const TTable& T, bool Named, TCheck& Out) {
    std::vector<const TColumn*> Fit;
    for (const TColumn& C : T.Columns)
      if (!C.Calculated()) Fit.push_back(&C);
    if (Fit.empty()) return false;
    TPiece P = CheckTerm(Fit);
    if (Chance(30)) P = Join(Wrap("(", P, ")"), Chance(50) ? " AND " : " OR ", Wrap("(", CheckTerm(Fit), ")"));
    Out.Condition = {P.Engine, P.Sqlite};
    Out.Name = Named ? "c" + T.Name + std::to_string(FNames++) : std::string();
    return true;
  }
  TPiece CheckTerm(const std::vector<const TColumn*>& Fit) {
    const TColumn& C = *OneOf(Fit);
    TPiece Col = Same(C.Name, C.Kind, !C.NotNull);
    auto Value = [&] { return C.Wide && Chance(30) ? WideLiteral(C.Kind) : Literal(C.Kind); };
    switch (Pick(6)) {
      case 0: return Join(Col, OneOf(kCompare), Value());
      case 1: return Join(Join(Col, " BETWEEN ", Value()), " AND ", Value());
      case 2: {
        TPiece List = Value();
        const int N = 1 + Pick(2);
        for (int I = 0; I < N; ++I)
          List = Join(List, ", ", Chance(15) ? Same("NULL", C.Kind, true) : Value());
        return Join(Col, Chance(30) ? " NOT IN (" : " IN (", Wrap("", List, ")"));
      }
      case 3:
        if (!C.NotNull) return Join(Wrap("", Col, " IS NULL OR "), "", Join(Col, OneOf(kCompare), Value()));
        return Wrap("", Col, " IS NOT NULL");
      case 4: return Wrap("NOT (", Join(Col, " = ", Value()), ")");
      default: {
        std::vector<const TColumn*> Others;
        for (const TColumn* O : Fit)
          if (O != &C && FamilyOf(O->Kind) == FamilyOf(C.Kind) && !(O->Wide && O->Kind == TKind::Int && C.Kind == TKind::Float))
            Others.push_back(O);
        if (Others.empty() || C.Wide) return Join(Col, OneOf(kCompare), Value());
        const TColumn& O = *OneOf(Others);
        return Join(Col, OneOf(kCompare), Same(O.Name, O.Kind, !O.NotNull));
      }
    }
  }
  // A PRIMARY KEY or UNIQUE constraint of one NOT NULL ordinary column (SQLite lets NULLs into
  // both; the engine's keys hold none).
  bool NewKey(const TTable& T, TIndex& Key) {
    std::vector<const TColumn*> Fit;
    bool HasPrimary = false;
    for (const TIndex& I : T.Indexes) HasPrimary = HasPrimary || I.Primary;
    for (const TColumn& C : T.Columns)
      if (C.NotNull && !C.Calculated() && !InUniqueKey(T, C.Name)) Fit.push_back(&C);
    if (Fit.empty()) return false;
    Key.Columns = {OneOf(Fit)->Name};
    Key.Descending = {false};
    Key.Unique = Key.Constraint = true;
    Key.Primary = !HasPrimary && Chance(50);
    return true;
  }
  // An index of one or two columns (up to three while IndexBuildOverRows is off), ascending or
  // descending; Unique: of NOT NULL columns only (SQLite's unique indexes take any number of
  // NULLs, the engine's one).
  TIndex NewIndex(const TTable& T, bool Unique) {
    TIndex I;
    I.Name = "x" + T.Name + std::to_string(FNames++);
    I.Unique = Unique;
    std::vector<const TColumn*> Fit;
    for (const TColumn& C : T.Columns)
      if (!Unique || (C.NotNull && !C.Calculated())) Fit.push_back(&C);
    if (Fit.empty()) {
      // No NOT NULL column to be unique over: the engine's unique index holds one NULL.
      Fit.push_back(&T.Columns[0]);
      I.Unique = false;
    }
    int N = Chance(25) ? 2 : 1;
    if (!FFaults.IndexBuildOverRows && Chance(20)) N = 3;
    for (int C = 0; C < N; ++C) {
      const std::string& Name = OneOf(Fit)->Name;
      if (std::find(I.Columns.begin(), I.Columns.end(), Name) != I.Columns.end()) continue;
      I.Columns.push_back(Name);
      I.Descending.push_back(Chance(25));
    }
    return I;
  }
  static bool InUniqueKey(const TTable& T, const std::string& Column) {
    for (const TIndex& I : T.Indexes)
      if (I.Unique && std::find(I.Columns.begin(), I.Columns.end(), Column) != I.Columns.end()) return true;
    return false;
  }
  static bool InCheck(const TTable& T, const std::string& Column) {
    for (const TCheck& C : T.Checks)
      if (Names(C.Condition.Engine, Column, true)) return true;
    return false;
  }
  static bool ReadByCalculation(const TTable& T, const std::string& Column) {
    for (const TColumn& C : T.Columns)
      if (C.Calculated() && Names(C.Calculation.Engine, Column, true)) return true;
    return false;
  }
  static bool Indexed(const TTable& T, const std::string& Column) {
    for (const TIndex& I : T.Indexes)
      if (std::find(I.Columns.begin(), I.Columns.end(), Column) != I.Columns.end()) return true;
    return false;
  }

  static std::string ColumnText(const TColumn& C, bool Sqlite) {
    std::string Text = C.Name + " " + (Sqlite ? C.SqliteType : C.EngineType) + (C.NotNull ? " NOT NULL" : "");
    if (C.HasDefault()) Text += " " + (Sqlite ? C.Default.Sqlite : C.Default.Engine);
    if (C.Calculated()) Text += " " + (Sqlite ? C.Calculation.Sqlite : C.Calculation.Engine);
    return Text;
  }
  static std::string CheckText(const TCheck& C, bool Sqlite) {
    return (C.Name.empty() ? std::string() : "CONSTRAINT " + C.Name + " ") + "CHECK (" +
           (Sqlite ? C.Condition.Sqlite : C.Condition.Engine) + ")";
  }
  // SQLite makes a PRIMARY KEY of one INTEGER column the rowid, which numbers rows given none:
  // SQLite's text is UNIQUE there (the key's column is NOT NULL).
  static std::string KeyText(const TTable& T, const TIndex& K, bool Sqlite) {
    const TColumn* First = T.Find(K.Columns[0]);
    const bool Primary = K.Primary && !(Sqlite && First != nullptr && First->SqliteType == "INTEGER");
    std::string Text = Primary ? "PRIMARY KEY (" : "UNIQUE (";
    for (size_t C = 0; C < K.Columns.size(); ++C) Text += (C ? ", " : "") + K.Columns[C];
    return Text + ")";
  }
  // CREATE TABLE of the table's columns, keys and checks; SQLite's under SqliteName.
  static TDialectText TableText(const TTable& T, const std::string& SqliteName) {
    std::string Engine = "CREATE TABLE " + T.Name + " (";
    std::string Sqlite = "CREATE TABLE " + SqliteName + " (";
    for (size_t C = 0; C < T.Columns.size(); ++C) {
      Engine += (C ? ", " : "") + ColumnText(T.Columns[C], false);
      Sqlite += (C ? ", " : "") + ColumnText(T.Columns[C], true);
    }
    for (const TIndex& K : T.Indexes)
      if (K.Constraint) {
        Engine += ", " + KeyText(T, K, false);
        Sqlite += ", " + KeyText(T, K, true);
      }
    for (const TCheck& C : T.Checks) {
      Engine += ", " + CheckText(C, false);
      Sqlite += ", " + CheckText(C, true);
    }
    return {Engine + ")", Sqlite + ")"};
  }
  static TDialectText IndexText(const TTable& T, const TIndex& I) {
    std::string Text = std::string(I.Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + I.Name + " ON " + T.Name + " (";
    for (size_t C = 0; C < I.Columns.size(); ++C) Text += (C ? ", " : "") + I.Columns[C] + (I.Descending[C] ? " DESC" : "");
    return {Text + ")", Text + ")"};
  }
  // SQLite's ALTER TABLE where it has none: the table made anew as New, the ordinary columns
  // copied (Copied: old name, new name), the indexes made again; all or nothing.
  static std::string SqliteRebuild(const TTable& New, const std::vector<std::pair<std::string, std::string>>& Copied) {
    const std::string Work = New.Name + "_new";
    std::string From, To;
    for (size_t C = 0; C < Copied.size(); ++C) {
      From += (C ? ", " : "") + Copied[C].first;
      To += (C ? ", " : "") + Copied[C].second;
    }
    std::string Text = TableText(New, Work).Sqlite + "; INSERT INTO " + Work + " (" + To + ") SELECT " + From +
                       " FROM " + New.Name + "; DROP TABLE " + New.Name + "; ALTER TABLE " + Work +
                       " RENAME TO " + New.Name;
    for (const TIndex& I : New.Indexes)
      if (!I.Constraint) Text += "; " + IndexText(New, I).Sqlite;
    return Text;
  }
  static std::vector<std::pair<std::string, std::string>> OrdinaryColumns(const TTable& T) {
    std::vector<std::pair<std::string, std::string>> Names;
    for (const TColumn& C : T.Columns)
      if (!C.Calculated()) Names.push_back({C.Name, C.Name});
    return Names;
  }
  // One row: a value for each ordinary column, or none where it has a DEFAULT or may be NULL.
  TDialectText RowText(const TTable& T) {
    std::string Names, EngineValues, SqliteValues;
    for (const TColumn& Col : T.Columns) {
      if (Col.Calculated()) continue;
      if (Col.HasDefault() && Chance(30)) continue;
      if (!Col.NotNull && Chance(6) && &Col != &T.Columns[0]) continue;
      const TPiece V = (!Col.NotNull && Chance(22)) ? Same("NULL", Col.Kind, true)
                       : (Col.Wide && Chance(40)) ? WideLiteral(Col.Kind)
                                                  : Literal(Col.Kind);
      Names += (Names.empty() ? "" : ", ") + Col.Name;
      EngineValues += (EngineValues.empty() ? "" : ", ") + V.Engine;
      SqliteValues += (SqliteValues.empty() ? "" : ", ") + V.Sqlite;
    }
    const std::string Head = "INSERT INTO " + T.Name + " (" + Names + ") VALUES (";
    return {Head + EngineValues + ")", Head + SqliteValues + ")"};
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
      case TKind::Text: return Same(std::string("'") + OneOf(kWords) + "'", Kind, false);
      default: {
        const std::string Date = OneOf(kDates);
        TPiece P = Same("'" + Date + "'", Kind, false);
        P.Engine = "DATE '" + Date + "'";
        return P;
      }
    }
  }

  // A wide value of a FLOAT (Float) or BIGINT (Int) column.
  // Floats of 16 and 17 significant digits are wide values too (see kLongFloats).
  TPiece WideLiteral(TKind Kind) {
    TPiece P;
    if (Kind == TKind::Float)
      P = Same(Chance(40) ? OneOf(kLongFloats) : OneOf(kWideFloats), Kind, false);
    else
      P = Same(OneOf(kWideBigInts), Kind, false);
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
        for (const TColumn& C : T.Table->Columns)
          Found.push_back({&T, &C, Up});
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
    // A FLOAT and a wide BIGINT in one sum: the engine adds them in extended precision, SQLite
    // as doubles (the BIGINT rounded first), and where the sum cancels («(i1 + -2.0) + (k -
    // i1)» of 11000000000000000 and 3: 1 against 2) they differ in every digit. Such a sum keeps
    // its left operand alone.
    const auto WideInt = [](const TPiece& X) { return X.Kind == TKind::Int && X.Wide; };
    if (Op[0] != '*' && ((A.Kind == TKind::Float && WideInt(B)) || (B.Kind == TKind::Float && WideInt(A))))
      return A;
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
          std::string Word = OneOf(kWords);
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
      return Join(ExactValue(Scope, F, 1), OneOf(kCompare), ExactValue(Scope, F, 1));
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
    if (R < 89) {
      // A CASE of a condition, compared (its conditions may hold sub-queries).
      const TPiece When = Condition(Scope, Depth - 1);
      return Wrap("CASE WHEN ", When, Chance(50) ? " THEN 1 ELSE 0 END = 1" : " THEN 0 ELSE 1 END = 1");
    }
    return Join(Wrap("(", Condition(Scope, Depth - 1), ""), Chance(50) ? " AND " : " OR ",
                Wrap("", Condition(Scope, Depth - 1), ")"));
  }

  std::string NewAlias(const char* Prefix) { return Prefix + std::to_string(++FAliases); }
  const TTable& AnyTable() { return OneOf(FTables); }
  // A sub-query's table: not the table whose SET values are being made (FAvoid), while there
  // is another (SQLite reads the updated table as the UPDATE has already changed it).
  const TTable& SubQueryTable() {
    const TTable* T = &AnyTable();
    if (FAvoid != nullptr && FTables.size() > 1)
      while (T->Name == FAvoid->Name) T = &AnyTable();
    return *T;
  }

  // What a sub-query is for: its kind decides which modifiers may stand in it.
  enum class TUse { Exists, In, Quantified };

  // A one-table sub-query and its parts.
  struct TSubSelect {
    TPiece Query;  // the select in both dialects; SQLite's item labelled c when asked
    TPiece Item;
    std::string From;
    std::vector<TPiece> Where;
    bool Plain = true;  // no DISTINCT, GROUP BY, ORDER BY, TOP or aggregate
  };

  // A one-table query inside a condition: one value of the family for IN, "*" for EXISTS;
  // correlated with the levels around it when it happens to name their columns.
  TPiece SubQuery(const TScope& Outer, const TFamily* Family, int Depth) {
    // IN and EXISTS over a set operation: both operands select one column of one kind, of any
    // nullability.
    if (Chance(15)) {
      const TFamily F = Family != nullptr ? *Family : AnyFamily();
      const TKind Kind = F == TFamily::Number ? (Chance(70) ? TKind::Int : TKind::Float) : KindOf(F);
      const TPiece A = SubSelect(Outer, &F, Depth, false, &Kind).Query;
      const TPiece B = SubSelect(Outer, &F, Depth, false, &Kind).Query;
      static const char* kSetOps[] = {" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
      if (!A.Engine.empty() && !B.Engine.empty()) return Join(A, OneOf(kSetOps), B);
    }
    return SubSelect(Outer, Family, Depth, true, nullptr, Family != nullptr ? TUse::In : TUse::Exists).Query;
  }
  // With ItemKind (an operand of a set operation): the column selected is of that kind, and
  // nothing answers when no table has one. Otherwise the item is a column, an expression, a
  // literal or an aggregate, and DISTINCT, GROUP BY, ORDER BY and TOP come where the grammar
  // lets them stand and the engine is not known to answer wrongly; a term that no row passes
  // now and then leaves the sub-query without rows.
  TSubSelect SubSelect(const TScope& Outer, const TFamily* Family, int Depth, bool MayNest,
                       const TKind* ItemKind = nullptr, TUse Use = TUse::Exists, bool LabelItem = false) {
    TSubSelect Out;
    const TTable* Table = &SubQueryTable();
    const TColumn* ItemColumn = nullptr;
    if (ItemKind != nullptr) {
      for (int Try = 0; Try < 12 && ItemColumn == nullptr; ++Try) {
        Table = &SubQueryTable();
        std::vector<const TColumn*> Fit;
        for (const TColumn& C : Table->Columns)
          if (C.Kind == *ItemKind) Fit.push_back(&C);
        if (!Fit.empty()) ItemColumn = OneOf(Fit);
      }
      if (ItemColumn == nullptr) return Out;
    }
    FSubQueryTables.push_back(Table);
    TScope Scope;
    Scope.Tables.push_back({NewAlias("s"), Table, false});
    Scope.Outer = &Outer;
    Scope.Depth = Outer.Depth + 1;
    const std::string& Alias = Scope.Tables[0].Alias;
    const bool Modifiable = ItemKind == nullptr;
    TPiece Item;
    bool OwnColumn = false;   // the item is a column of this level
    bool Aggregated = false;  // the item is an aggregate
    if (ItemColumn != nullptr) {
      Item = ColumnPiece({&Scope.Tables[0], ItemColumn, 0});
    } else if (Family == nullptr) {
      Item = Same("*", TKind::Int, false);
    } else {
      const int R = Pick(100);
      if (R < 25) {
        // A value of the enclosing levels' columns, perhaps with this level's.
        Item = ExactValue(Scope, *Family, 1, true);
      } else if (R < 35) {
        Item = Literal(*Family == TFamily::Number && Chance(30) ? TKind::Float : KindOf(*Family));
      } else if (R < 45 && Modifiable && Column(Scope, Family, false, Item)) {
        Item = Wrap(Chance(50) ? "MAX(" : "MIN(", Item, ")");
        Item.Nullable = true;
        Aggregated = true;
      } else {
        OwnColumn = Column(Scope, Family, false, Item);
        if (!OwnColumn) Item = Literal(KindOf(*Family));
      }
    }
    bool Distinct = false, Grouped = false, Ordered = false;
    int Top = 0;
    if (Modifiable) {
      Distinct = Chance(12);
      if (!Aggregated && Chance(12)) {
        if (Item.Engine == "*") OwnColumn = Column(Scope, nullptr, false, Item);
        Grouped = OwnColumn;
      }
      if (Chance(10)) {
        // «x IN (SELECT TOP n ... ORDER BY ...)» the engine refuses by design (187): in a query
        // only (a change it refused would leave the tables apart).
        const bool Allowed = Use == TUse::Exists || (Use == TUse::In && FInQuery) || Use == TUse::Quantified;
        if (Allowed) {
          Top = 1 + Pick(3);
          Ordered = true;
          if (Use == TUse::In) FRefusedByDesign = 187;
        }
      }
      if (!Ordered && Chance(6)) Ordered = true;
      if (Ordered && Item.Engine == "*" && !Column(Scope, nullptr, false, Item)) Ordered = false;
    }
    std::string EngineHead = "SELECT ", SqliteHead = "SELECT ";
    if (Top > 0) EngineHead += "TOP " + std::to_string(Top) + " ";
    if (Distinct) {
      EngineHead += "DISTINCT ";
      SqliteHead += "DISTINCT ";
    }
    Out.From = " FROM " + Table->Name + " " + Alias;
    TPiece Q;
    Q.Engine = EngineHead + Item.Engine + Out.From;
    // SQLite 3.40 reads «x IN (SELECT s.k ...)» through an index of k and misses a NULL of a
    // descending one (3.5 NOT IN over k of NULL and 2 is true there): its IN selects «+s.k»,
    // which no index answers.
    const bool NoIndex = Use == TUse::In && Item.IsColumn;
    Q.Sqlite = SqliteHead + (NoIndex ? "+" : "") + Item.Sqlite + (LabelItem ? " AS c" : "") + Out.From;
    // Correlation: a column of this table against one of a level around it.
    if (Chance(60)) {
      const TFamily F = AnyFamily();
      TPiece Inner, Around;
      if (Column(Scope, &F, false, Inner) && OuterColumn(Scope, F, Around))
        Out.Where.push_back(Join(Inner, Chance(75) ? " = " : " < ", Around));
    }
    if (Chance(45)) Out.Where.push_back(Condition(Scope, 0));
    if (MayNest && Depth > 0 && Chance(35))
      Out.Where.push_back(
          Wrap(Chance(30) ? "NOT EXISTS (" : "EXISTS (", SubSelect(Scope, nullptr, Depth - 1, true).Query, ")"));
    if (Modifiable && Chance(8)) {
      const std::string Key = Alias + "." + Table->Columns[0].Name;
      Out.Where.push_back(Same(Key + " IS NULL AND " + Key + " IS NOT NULL", TKind::Int, false));
    }
    for (size_t I = 0; I < Out.Where.size(); ++I) Q = Join(Q, I == 0 ? " WHERE " : " AND ", Out.Where[I]);
    if (Grouped) {
      Q = Join(Q, " GROUP BY ", Item);
      if (Chance(30)) Q = Join(Q, "", Same(" HAVING COUNT(*) > " + std::to_string(Pick(2)), TKind::Int, false));
    }
    if (Ordered) {
      const std::string Order = Chance(40) ? " ORDER BY 1 DESC" : " ORDER BY 1";
      Q.Engine += Order;
      Q.Sqlite += Order + (Top > 0 ? " LIMIT " + std::to_string(Top) : "");
    }
    Out.Query = Q;
    Out.Item = Item;
    Out.Plain = !Distinct && !Grouped && !Ordered && !Aggregated;
    return Out;
  }
  // «x op ALL|ANY|SOME (SELECT y FROM t s WHERE ...)»; SQLite has no quantified comparison and
  // gets its three-valued meaning from EXISTS tests of the rows where «x op y» is false (ALL)
  // or true (ANY), and of the rows where it is unknown: over the sub-query's own rows, or over
  // its result (a FROM sub-query) when DISTINCT, GROUP BY, TOP or an aggregate shape it.
  TPiece Quantified(const TScope& Outer, TFamily F) {
    const TPiece Left = ExactValue(Outer, F, 0);
    const std::string Op = OneOf(kCompare);
    const int Q = Pick(3);
    const bool All = Q == 0;
    const char* Quantifier = Q == 0 ? " ALL (" : (Q == 1 ? " ANY (" : " SOME (");
    // «= ANY» and «= SOME» are IN to the engine.
    const TSubSelect Sub =
        SubSelect(Outer, &F, 0, false, nullptr, Op == " = " && !All ? TUse::In : TUse::Quantified, true);
    TPiece P;
    P.Engine = Left.Engine + Op + Quantifier + Sub.Query.Engine + ")";
    std::string Rows, Compared;
    if (Sub.Plain) {
      Rows = "EXISTS (SELECT 1" + Sub.From + " WHERE 1 = 1";
      for (const TPiece& W : Sub.Where) Rows += " AND " + W.Sqlite;
      Rows += " AND ";
      Compared = "(" + Left.Sqlite + Op + Sub.Item.Sqlite + ")";
    } else {
      const std::string Result = NewAlias("q");
      Rows = "EXISTS (SELECT 1 FROM (" + Sub.Query.Sqlite + ") " + Result + " WHERE ";
      Compared = "(" + Left.Sqlite + Op + Result + ".c)";
    }
    P.Sqlite = "(CASE WHEN " + Rows + (All ? "NOT " : "") + Compared + ") THEN " + (All ? "0" : "1") +
               " WHEN " + Rows + Compared + " IS NULL) THEN NULL ELSE " + (All ? "1" : "0") + " END)";
    return P;
  }
  // A condition that is a sub-query comparison: IN, EXISTS, ANY or ALL, negated or not.
  TPiece SubQueryCondition(const TScope& Scope) {
    const TFamily F = AnyFamily();
    const int R = Pick(100);
    if (R < 30) return Quantified(Scope, F);
    if (R < 65) {
      const TPiece Left = ExactValue(Scope, F, 0);
      return Join(Left, Chance(30) ? " NOT IN (" : " IN (", Wrap("", SubQuery(Scope, &F, 0), ")"));
    }
    return Wrap(Chance(30) ? "NOT EXISTS (" : "EXISTS (", SubQuery(Scope, nullptr, 0), ")");
  }

  // The refusal by design of the statement whose engine text is Text: 187 only when a TOP
  // sub-query of IN (or «= ANY», which is IN) is still in it (a piece that held one may have
  // been made and then left out).
  int RefusalOf(const std::string& Text) const {
    if (FRefusedByDesign != 187) return FRefusedByDesign;
    if (Text.find(" IN (SELECT TOP ") != std::string::npos) return 187;
    for (const char* Mark : {"ANY (SELECT TOP ", "SOME (SELECT TOP "})
      for (size_t At = Text.find(Mark); At != std::string::npos; At = Text.find(Mark, At + 1)) {
        size_t Op = At;
        while (Op > 0 && Text[Op - 1] == ' ') --Op;
        if (Op >= 2 && Text[Op - 1] == '=' && Text[Op - 2] == ' ') return 187;
      }
    return 0;
  }
  // A column of a level around Scope, two levels up only when allowed.
  bool OuterColumn(const TScope& Scope, TFamily F, TPiece& Out) {
    std::vector<TColumnRef> Fit;
    for (const TColumnRef& R : ColumnsOf(Scope, true))
      if (R.Up > 0 && FamilyOf(R.Column->Kind) == F) Fit.push_back(R);
    if (Fit.empty()) return false;
    Out = ColumnPiece(OneOf(Fit));
    return true;
  }

  // ---- queries ----
  // A query as a statement of the script, also where a change found nothing to change: what may
  // make the engine fail or refuse it goes with it.
  TDiffStatement QueryStatement() {
    FMayFail = false;
    FRefusedByDesign = 0;
    FInQuery = true;
    TDiffStatement Q = Query();
    FInQuery = false;
    Q.MayFailByArithmetic = FMayFail;
    Q.EngineRefusesWith = RefusalOf(Q.Text.Engine);
    return Q;
  }
  TDiffStatement Query() {
    // An aggregate form: grouped or aggregates alone, with a HAVING.
    const int R = FAggregateForm ? 19 + Pick(25) : Pick(100);
    if (R < 16) return SetOperation();
    if (R < 19) return TableQuery();
    TScope Scope;
    TPiece From = FromClause(Scope);
    TDiffStatement S;
    std::vector<TPiece> Items;
    std::string Head = "SELECT ";
    std::string HeadEngine, HeadSqlite;
    int Top = 0;
    TPiece TailPiece;
    std::string Empty;  // a column whose «IS NULL AND IS NOT NULL» leaves no row
    if (R < 34) {
      // Grouped: plain columns as the group key, aggregates beside them.
      const int Keys = 1 + Pick(2);
      std::vector<TPiece> GroupBy;
      std::vector<TColumnRef> KeyRefs;
      for (int K = 0; K < Keys; ++K) {
        std::vector<TColumnRef> All = ColumnsOf(Scope, false);
        if (All.empty()) continue;
        KeyRefs.push_back(OneOf(All));
        GroupBy.push_back(ColumnPiece(KeyRefs.back()));
      }
      for (const TPiece& G : GroupBy) Items.push_back(G);
      const int Aggregates = Pick(3) + (GroupBy.empty() ? 1 : 0);
      for (int A = 0; A < Aggregates; ++A) Items.push_back(AggregateItem(Scope));
      if (!GroupBy.empty()) {
        TailPiece = Wrap(" GROUP BY ", GroupBy[0], "");
        for (size_t G = 1; G < GroupBy.size(); ++G) TailPiece = Join(TailPiece, ", ", GroupBy[G]);
        if (FAggregateForm || Chance(45)) TailPiece = Join(TailPiece, " HAVING ", Having(Scope, KeyRefs));
      }
    } else if (R < 44) {
      const int Aggregates = 1 + Pick(3);
      for (int A = 0; A < Aggregates; ++A) Items.push_back(AggregateItem(Scope));
      // Without GROUP BY: over no row at all now and then (one row of NULLs and zeros), and a
      // HAVING of the aggregates.
      if (!FFaults.AggregateInExpression && Chance(25)) Empty = Scope.Tables[0].Alias + ".k";
      if (!FFaults.AggregateLeftInHaving && (FAggregateForm || Chance(30)))
        TailPiece = Wrap(" HAVING ", Having(Scope, {}), "");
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
      for (int I = 0; I < N; ++I) {
        // DISTINCT and TOP compare the items: arithmetic over wide values may land on one float
        // in the engine (ABS of a wide BIGINT is a FLOAT) where SQLite keeps two integers.
        const bool Compared = Distinct || Top > 0;
        const bool Was = FMayFail;
        TPiece Item = SelectItem(Scope);
        for (int Try = 0; Compared && Item.Inexact && Try < 4; ++Try) {
          FMayFail = Was;
          Item = SelectItem(Scope);
        }
        if (Compared && Item.Inexact) {
          FMayFail = Was;
          continue;
        }
        Items.push_back(Item);
      }
      if (Items.empty()) Items.push_back(Same("1", TKind::Int, false));
    }
    TPiece Select = Same(Head, TKind::Int, false);
    if (!HeadEngine.empty()) {
      Select.Engine = HeadEngine;
      Select.Sqlite = HeadSqlite;
    }
    for (size_t I = 0; I < Items.size(); ++I) Select = Join(Select, I ? ", " : "", Items[I]);
    TPiece Q = Join(Select, " FROM ", From);
    if (!Empty.empty())
      Q = Join(Q, "", Same(" WHERE " + Empty + " IS NULL AND " + Empty + " IS NOT NULL", TKind::Int, false));
    else if (Chance(55))
      Q = Join(Q, " WHERE ", Condition(Scope, 2));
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
      if (FRefusedByDesign == 0 && Chance(4)) {
        // ORDER BY a column the select list lacks: the engine sorts the result by its own
        // columns and refuses it by design (50), where SQLite sorts by it.
        std::vector<TPiece> Unselected;
        for (const TColumnRef& R : ColumnsOf(Scope, false)) {
          const TPiece C = ColumnPiece(R);
          bool Selected = false;
          for (const TPiece& I : Items) Selected = Selected || I.Engine == C.Engine;
          if (!Selected) Unselected.push_back(C);
        }
        if (!Unselected.empty()) {
          Q = Join(Q, S.OrderKeys.empty() ? " ORDER BY " : ", ", OneOf(Unselected));
          FRefusedByDesign = 50;
        }
      }
    }
    S.Text = {Q.Engine, Q.Sqlite};
    return S;
  }
  // A HAVING condition: over an aggregate, over the group keys (with sub-queries that read
  // them, where allowed), or both.
  TPiece Having(const TScope& Scope, const std::vector<TColumnRef>& Keys) {
    // The keys seen as tables of those columns alone, so that nothing else is read.
    std::vector<TTable> KeyTables;
    KeyTables.reserve(Keys.size());
    TScope KeyScope;
    KeyScope.Outer = Scope.Outer;
    KeyScope.Depth = Scope.Depth;
    for (const TColumnRef& K : Keys) {
      TTable T;
      T.Name = K.Table->Table->Name;
      T.Columns.push_back(*K.Column);
      KeyTables.push_back(T);
      KeyScope.Tables.push_back({K.Table->Alias, &KeyTables.back(), K.Table->MayBeMissing});
    }
    TPiece Agg = Aggregate(Scope, true);
    if (Agg.Inexact) Agg = Same("COUNT(*)", TKind::Int, false);
    if (!FFaults.AggregateInExpression && Chance(30)) {
      const TPiece Expression = AggregateExpression(Scope);
      if (!Expression.Inexact) Agg = Expression;
    }
    TPiece OverAggregate = Join(Agg, OneOf(kCompare), Literal(Agg.Kind));
    if (!FFaults.AggregateLeftInHaving && Chance(FAggregateForm ? 70 : 45))
      OverAggregate = AggregateAgainstSubQuery(Scope, KeyScope);
    const int R = Pick(100);
    if (R < 50 || Keys.empty()) return OverAggregate;
    const TPiece OverKeys =
        Chance(60) ? SubQueryCondition(KeyScope) : Condition(KeyScope, 0);
    if (R < 80) return OverKeys;
    return Join(Wrap("(", OverAggregate, ")"), Chance(50) ? " AND " : " OR ", Wrap("(", OverKeys, ")"));
  }

  // A CASE of a condition (a sub-query comparison where allowed) choosing between numbers.
  TPiece CaseNumber(const TScope& Scope) {
    const TPiece Then = Number(Scope, 0);
    TPiece Else = Literal(Then.Kind == TKind::Float ? TKind::Float : TKind::Int);
    const TPiece When = Chance(50) ? SubQueryCondition(Scope) : Condition(Scope, 0);
    TPiece C = Join(Wrap("CASE WHEN ", When, " THEN "), "", Then);
    C = Chance(70) ? Join(Join(C, " ELSE ", Else), " END", Same("", TKind::Int, false)) : Wrap("", C, " END");
    C.Kind = Then.Kind;
    C.Nullable = true;
    C.Wide = Then.Wide;
    C.Inexact = Then.Inexact;
    return C;
  }
  // An item of a plain select list: a value, a CASE, a function of a number or of a text.
  TPiece SelectItem(const TScope& Scope) {
    const int R = Pick(100);
    if (R < 8) return CaseNumber(Scope);
    if (R < 12) {
      // A function's argument: a number, or a CASE.
      const TPiece A = Chance(50) ? CaseNumber(Scope) : Number(Scope, 1);
      TPiece F;
      // CEILING and FLOOR beyond the 32-bit range are NULL by design: of no wide value.
      if (A.Kind == TKind::Float && !A.Wide && Chance(50)) {
        F = Wrap(Chance(50) ? "CEILING(" : "FLOOR(", A, ")");
        F.Sqlite = (F.Engine[0] == 'C' ? "ceiling(" : "floor(") + A.Sqlite + ")";
      } else {
        F = Wrap("ABS(", A, ")");
      }
      F.Kind = A.Kind;
      F.Nullable = A.Nullable;
      F.Wide = A.Wide;
      F.Inexact = A.Inexact;
      return F;
    }
    if (R < 20) {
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
      // The extreme of a wide column is as wide: arithmetic over it may leave the range.
      TPiece P = Call(Chance(50) ? "MIN(" : "MAX(", C, C.Kind);
      P.Wide = C.Wide;
      return P;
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
    bool AfterCross = false;
    for (int I = 0; I < Count; ++I) {
      const TTable& T = AnyTable();
      const std::string Alias = NewAlias("a");
      if (I == 0) {
        Scope.Tables.push_back({Alias, &T, false});
        From = Same(T.Name + " " + Alias, TKind::Int, false);
        continue;
      }
      int Type = Pick(11);  // 0-2 inner, 3-5 left, 6-7 right, 8 full, 9 comma, 10 cross
      static const char* kJoins[] = {" INNER JOIN ", " INNER JOIN ", " JOIN ", " LEFT JOIN ", " LEFT JOIN ",
                                     " LEFT OUTER JOIN ", " RIGHT JOIN ", " RIGHT OUTER JOIN ", " FULL JOIN ", ", ",
                                     " CROSS JOIN "};
      if (Type == 9 && I < Count - 1) Type = 0;
      if (Type == 9 || Type == 10) {
        Scope.Tables.push_back({Alias, &T, false});
        From = Join(From, kJoins[Type], Same(T.Name + " " + Alias, TKind::Int, false));
        AfterCross = AfterCross || Type == 10;
        continue;
      }
      // The engine's CROSS JOIN takes the whole join after it as its right side, a × (b RIGHT
      // JOIN c), where SQLite joins its result, (a × b) RIGHT JOIN c: inner and left joins
      // agree either way, and the engine's text puts a right or full join's CROSS JOIN in
      // parentheses.
      if (AfterCross && Type >= 6) From.Engine = "(" + From.Engine + ")";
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
        // JOIN (its fault): the extra term names a column. A sub-query comparison where allowed.
        const TPiece More =
            Chance(40) ? SubQueryCondition(OnScope) : Condition(OnScope, 0);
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
  // Two or three one-table selects of like columns, united, excepted or intersected; now and
  // then CORRESPONDING.
  TDiffStatement SetOperation() {
    if (Chance(15)) return CorrespondingSetOperation();
    TDiffStatement S;
    const int Width = 1 + Pick(2);
    std::vector<TKind> Kinds;
    for (int W = 0; W < Width; ++W) {
      const TFamily F = AnyFamily();
      Kinds.push_back(F == TFamily::Number ? (Chance(70) ? TKind::Int : TKind::Float) : KindOf(F));
    }
    const int Operands = 2 + (Chance(25) ? 1 : 0);
    std::vector<TPiece> Parts;
    // Each operand for SQLite with its items labelled c1, c2, ... (EXCEPT ALL, INTERSECT ALL).
    std::vector<std::string> Labelled;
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
            if (C.Kind == Kinds[static_cast<size_t>(W)])
              Fit.push_back(&C);
          Picked.push_back(Fit.empty() ? nullptr : OneOf(Fit));
        }
        if (static_cast<int>(Picked.size()) == Width) T = &Candidate;
      }
      if (T == nullptr) return Query();
      Scope.Tables.push_back({NewAlias("a"), T, false});
      TPiece Select = Same("SELECT ", TKind::Int, false);
      std::string Label = "SELECT ";
      for (int W = 0; W < Width; ++W) {
        const TColumn* C = Picked[static_cast<size_t>(W)];
        const TPiece Item = C == nullptr ? Literal(Kinds[static_cast<size_t>(W)]) : ColumnPiece({&Scope.Tables[0], C, 0});
        Select = Join(Select, W ? ", " : "", Item);
        Label += (W ? ", " : "") + Item.Sqlite + " AS c" + std::to_string(W + 1);
      }
      const std::string From = " FROM " + T->Name + " " + Scope.Tables[0].Alias;
      TPiece Operand = Join(Select, From, TPiece());
      Label += From;
      if (Chance(45)) {
        const TPiece Where = Condition(Scope, 1);
        Operand = Join(Operand, " WHERE ", Where);
        Label += " WHERE " + Where.Sqlite;
      }
      // EXCEPT ALL and INTERSECT ALL between two operands only.
      static const char* kSetOps[] = {" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT ", " EXCEPT ALL ", " INTERSECT ALL "};
      if (O > 0) Ops.push_back(kSetOps[Pick(Operands == 2 ? 6 : 4)]);
      Parts.push_back(Operand);
      Labelled.push_back(Label);
    }
    TPiece Q = Parts[0];
    if (Parts.size() == 2 && (Ops[0] == " EXCEPT ALL " || Ops[0] == " INTERSECT ALL ")) {
      // The engine's EXCEPT ALL keeps every row of the first operand, duplicates and all, that
      // the second has not (INTERSECT ALL: has), NULL matching NULL: SQLite writes that.
      const std::string A = NewAlias("q"), B = NewAlias("q");
      std::string Match;
      for (int W = 1; W <= Width; ++W)
        Match += (W > 1 ? " AND " : "") + B + ".c" + std::to_string(W) + " IS " + A + ".c" + std::to_string(W);
      Q.Engine = Parts[0].Engine + Ops[0] + Parts[1].Engine;
      Q.Sqlite = "SELECT * FROM (" + Labelled[0] + ") " + A + " WHERE " + (Ops[0] == " EXCEPT ALL " ? "NOT " : "") +
                 "EXISTS (SELECT 1 FROM (" + Labelled[1] + ") " + B + " WHERE " + Match + ")";
    } else if (Parts.size() == 2) {
      Q = Join(Parts[0], Ops[0], Parts[1]);
    } else if (Chance(30)) {
      // The first two in parentheses: SQLite reads the chain from the left anyway.
      Q = Join(Join(Parts[0], Ops[0], Parts[1]), Ops[1], Parts[2]);
      Q.Engine = "(" + Parts[0].Engine + Ops[0] + Parts[1].Engine + ")" + Ops[1] + Parts[2].Engine;
    } else if (Ops[0] == " INTERSECT " && Ops[1] != " INTERSECT ") {
      // The engine nests a chain to the right, INTERSECT binding tighter; SQLite reads it from
      // the left: SQLite gets the engine's nesting through a FROM sub-query.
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
  // «A op CORRESPONDING [BY (names)] B» of two one-table selects of columns: the result has the
  // columns the two share by name (or those named), in A's order (or the list's); SQLite selects
  // those columns from each.
  TDiffStatement CorrespondingSetOperation() {
    const TTable& TA = AnyTable();
    const TTable& TB = AnyTable();
    // Columns of both tables by name, of one kind (a wide BIGINT never meets a narrower column).
    std::vector<std::string> Shared;
    for (const TColumn& C : TA.Columns)
      if (const TColumn* D = TB.Find(C.Name); D != nullptr && D->Kind == C.Kind && D->Wide == C.Wide)
        Shared.push_back(C.Name);
    if (Shared.empty()) return Query();
    const std::string A = NewAlias("a"), B = NewAlias("a");
    // A's select list: some shared columns and perhaps more; B's: the shared ones in another
    // order, and perhaps more.
    std::vector<std::string> Matched;
    for (const std::string& N : Shared)
      if (Matched.empty() || Chance(50)) Matched.push_back(N);
    const bool By = Chance(60);
    std::vector<std::string> ListA = Matched, ListB = Matched;
    std::shuffle(ListB.begin(), ListB.end(), FRandom);
    if (By) {
      for (const TColumn& C : TA.Columns)
        if (std::find(ListA.begin(), ListA.end(), C.Name) == ListA.end() && Chance(30))
          ListA.push_back(C.Name);
      for (const TColumn& C : TB.Columns)
        if (std::find(ListB.begin(), ListB.end(), C.Name) == ListB.end() && Chance(30))
          ListB.push_back(C.Name);
    } else {
      // Without BY the engine's parser records nothing: the operands unite by position.
      ListB = ListA;
    }
    std::vector<std::string> Result = By ? Matched : ListA;
    if (By) std::shuffle(Result.begin(), Result.end(), FRandom);
    auto SelectOf = [](const std::string& Alias, const std::vector<std::string>& Names) {
      std::string Text = "SELECT ";
      for (size_t I = 0; I < Names.size(); ++I) Text += (I ? ", " : "") + Alias + "." + Names[I];
      return Text;
    };
    TScope ScopeA, ScopeB;
    ScopeA.Tables.push_back({A, &TA, false});
    ScopeB.Tables.push_back({B, &TB, false});
    const TPiece WhereA = Chance(40) ? Wrap(" WHERE ", Condition(ScopeA, 1), "") : TPiece();
    const TPiece WhereB = Chance(40) ? Wrap(" WHERE ", Condition(ScopeB, 1), "") : TPiece();
    static const char* kSetOps[] = {" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
    const std::string Op = OneOf(kSetOps);
    std::string Corresponding = "CORRESPONDING ";
    if (By) {
      Corresponding += "BY (";
      for (size_t I = 0; I < Result.size(); ++I) Corresponding += (I ? ", " : "") + Result[I];
      Corresponding += ") ";
    }
    TDiffStatement S;
    S.Text.Engine = SelectOf(A, ListA) + " FROM " + TA.Name + " " + A + WhereA.Engine + Op + Corresponding +
                    SelectOf(B, ListB) + " FROM " + TB.Name + " " + B + WhereB.Engine;
    S.Text.Sqlite = SelectOf(A, Result) + " FROM " + TA.Name + " " + A + WhereA.Sqlite + Op + SelectOf(B, Result) +
                    " FROM " + TB.Name + " " + B + WhereB.Sqlite;
    if (Chance(35)) {
      S.Text.Engine += " ORDER BY 1";
      S.Text.Sqlite += " ORDER BY 1";
      S.OrderKeys = {1};
    }
    return S;
  }
  // «TABLE t», perhaps ordered by a column number. A descending order leaves the table a
  // temporary descending index, whose ranges later joins use.
  TDiffStatement TableQuery() {
    const TTable& T = AnyTable();
    TDiffStatement S;
    S.Text = {"TABLE " + T.Name, "SELECT * FROM " + T.Name};
    if (Chance(40)) {
      const int No = 1 + Pick(static_cast<int>(T.Columns.size()));
      const bool Desc = Chance(40);
      const std::string Order = " ORDER BY " + std::to_string(No) + (Desc ? " DESC" : "");
      S.Text.Engine += Order;
      S.Text.Sqlite += Order;
      S.OrderKeys = {Desc ? -No : No};
    }
    return S;
  }

  // ---- changes ----
  // Whether an UPDATE may set the column: not a calculated one (SQLite refuses to write it), not
  // one of a unique index or key (a duplicate stops the engine's UPDATE part-way, keeping the
  // rows changed before; SQLite changes none), not one a check names (a row failing it would
  // stop the engine part-way too; see ConstantChecks).
  static bool Settable(const TTable& T, const TColumn& C) {
    return !C.Calculated() && !InUniqueKey(T, C.Name) && !InCheck(T, C.Name);
  }
  // The columns of some of the table's checks, closed over the checks they share columns with,
  // each to be set to a literal: then every row passes these checks or none does. Empty when
  // a column of them may not be set.
  std::vector<const TColumn*> ConstantChecks(const TTable& T) {
    std::vector<std::string> Names;
    for (const TColumn& C : T.Columns)
      if (Names.empty() && InCheck(T, C.Name) && Chance(50)) Names.push_back(C.Name);
    for (bool Grew = true; Grew;) {
      Grew = false;
      for (const TCheck& Check : T.Checks) {
        bool Touched = false;
        for (const std::string& N : Names) Touched = Touched || CheckNames(Check, N);
        if (!Touched) continue;
        for (const TColumn& C : T.Columns)
          if (CheckNames(Check, C.Name) && std::find(Names.begin(), Names.end(), C.Name) == Names.end()) {
            Names.push_back(C.Name);
            Grew = true;
          }
      }
    }
    std::vector<const TColumn*> Columns;
    for (const std::string& N : Names) {
      const TColumn* C = T.Find(N);
      if (C == nullptr || C->Calculated() || InUniqueKey(T, N)) return {};
      Columns.push_back(C);
    }
    return Columns;
  }
  static bool CheckNames(const TCheck& Check, const std::string& Column) { return Names(Check.Condition.Engine, Column, true); }

  // An UPDATE or DELETE, of Forced when given. Its arithmetic never fails on the engine alone
  // (a change the engine refused would leave the two tables apart).
  TDiffStatement Change(const TTable* Forced = nullptr) {
    for (int Try = 0;; ++Try) {
      const TTable& T = Forced != nullptr ? *Forced : AnyTable();
      FSubQueryTables.clear();
      FMayFail = false;
      FRefusedByDesign = 0;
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
        // A DELETE's sub-queries read other tables: SQLite 3.40 tests later rows against the
        // table with the earlier ones already deleted (SQL, and the engine, decide every row
        // first).
        if (IsDelete) FAvoid = &T;
        Where = Condition(Named, 2);
        FAvoid = nullptr;
      }
      if (FMayFail && Try < 20) continue;
      if (IsDelete) {
        TPiece Q = Same("DELETE FROM " + T.Name, TKind::Int, false);
        if (HasWhere) Q = Join(Q, " WHERE ", Where);
        S.Text = {Q.Engine, Q.Sqlite};
        S.EngineRefusesWith = RefusalOf(S.Text.Engine);
        FUpdated = nullptr;
        return S;
      }
      // SQLite 3.40 tests an UPDATE's later rows against a sub-query over the updated table
      // as the UPDATE has changed it (through an index of a column set, or a correlated
      // EXISTS), where the engine decides every row before it changes any: a condition that
      // reads the table sets no column the condition names, itself or through a calculated
      // column.
      const bool ReadsItself =
          std::find(FSubQueryTables.begin(), FSubQueryTables.end(), &T) != FSubQueryTables.end();
      // The condition reads a column, or a calculated column that reads it.
      const auto ConditionReads = [&](const TColumn& C) {
        if (Names(Where.Engine, C.Name)) return true;
        for (const TColumn& D : T.Columns)
          if (D.Calculated() && Names(Where.Engine, D.Name) && Names(D.Calculation.Engine, C.Name, true))
            return true;
        return false;
      };
      std::vector<const TColumn*> Targets;
      for (const TColumn& C : T.Columns)
        if (Settable(T, C) && (!ReadsItself || !ConditionReads(C))) Targets.push_back(&C);
      std::vector<const TColumn*> Constant;
      if (!T.Checks.empty() && Chance(35)) Constant = ConstantChecks(T);
      for (const TColumn* C : Constant)
        if (ReadsItself && ConditionReads(*C)) Constant.clear();
      if (Targets.empty() && Constant.empty()) {
        if (Try < 20) continue;
        return QueryStatement();
      }
      TPiece Q = Same("UPDATE " + T.Name + " SET ", TKind::Int, false);
      const int N = Targets.empty() ? 0 : 1 + Pick(std::min<int>(2, static_cast<int>(Targets.size())));
      std::vector<const TColumn*> Set;
      // SET values read no other table of the same name (SQLite reads the updated table as
      // changed).
      FAvoid = &T;
      for (int I = 0; I < N; ++I) {
        const TColumn* C = OneOf(Targets);
        if (std::find(Set.begin(), Set.end(), C) != Set.end()) continue;
        Set.push_back(C);
        Q = Join(Q, Set.size() > 1 ? ", " : "", Same(C->Name + " = ", TKind::Int, false));
        Q = Join(Q, "", Assigned(Named, *C, Set));
      }
      for (const TColumn* C : Constant) {
        Set.push_back(C);
        Q = Join(Q, Set.size() > 1 ? ", " : "", Same(C->Name + " = ", TKind::Int, false));
        Q = Join(Q, "", C->Wide && Chance(30) ? WideLiteral(C->Kind) : Literal(C->Kind));
      }
      FAvoid = nullptr;
      if (HasWhere) Q = Join(Q, " WHERE ", Where);
      if (FMayFail && Try < 20) continue;
      S.Text = {Q.Engine, Q.Sqlite};
      S.EngineRefusesWith = RefusalOf(S.Text.Engine);
      FUpdated = nullptr;
      return S;
    }
  }

  // Whether the table takes an INSERT ... SELECT of several rows into Columns alike on both
  // sides: a unique index or key, or a check naming a column given, could refuse a later row
  // after an earlier one went in, which the engine keeps (SQLite none).
  static bool TakesRowsInto(const TTable& T, const std::vector<std::string>& Columns) {
    for (const TIndex& I : T.Indexes)
      if (I.Unique) return false;
    for (const std::string& N : Columns)
      if (InCheck(T, N)) return false;
    return true;
  }
  // Whether the INSERT gives every NOT NULL column without a DEFAULT: the engine refuses one
  // that leaves such a column out before it reads a row, also when the query has none, where
  // SQLite refuses a row only.
  static bool Complete(const TTable& T, const std::vector<std::string>& Columns) {
    for (const TColumn& C : T.Columns)
      if (C.NotNull && !C.HasDefault() && !C.Calculated() &&
          std::find(Columns.begin(), Columns.end(), C.Name) == Columns.end())
        return false;
    return true;
  }

  // INSERT ... SELECT of one table's rows (NULLs, long decimals and wide values and all) and
  // literals into another's columns of like kinds, then a read of the whole target: with a
  // column list as long as the select list; without one (the engine fills the table's first
  // columns, SQLite is given their names); or with one of another length, which both refuse
  // (the engine with 57). A NULL for a NOT NULL target column fails the statement on both
  // sides, leaving the target as it was.
  TDiffStatement InsertSelect() {
    for (int Try = 0;; ++Try) {
      FMayFail = false;
      FRefusedByDesign = 0;
      const TTable& Target = AnyTable();
      const TTable& Source = AnyTable();
      TScope Scope;
      Scope.Tables.push_back({NewAlias("a"), &Source, false});
      const int Mode = Pick(100);
      const bool NoList = Mode >= 70 && Mode < 85;
      const bool Misfit = Mode >= 85;
      std::vector<std::string> Names;
      std::vector<TPiece> Items;
      auto ItemFor = [&](const TColumn& C, TPiece& Item) {
        std::vector<TColumnRef> Fit;
        for (const TColumnRef& R : ColumnsOf(Scope, false))
          if (Holds(C, *R.Column)) Fit.push_back(R);
        if (Fit.empty() || Chance(12)) {
          if (C.NotNull && Chance(50)) return false;
          Item = C.Wide && Chance(30) ? WideLiteral(C.Kind) : Literal(C.Kind);
          return true;
        }
        Item = ColumnPiece(OneOf(Fit));
        return true;
      };
      if (NoList) {
        // The table's first columns, up to its first calculated one.
        int Last = 0;
        while (Last < static_cast<int>(Target.Columns.size()) && !Target.Columns[static_cast<size_t>(Last)].Calculated()) ++Last;
        const int N = Last == 0 ? 0 : 1 + Pick(Last);
        for (int I = 0; I < N; ++I) {
          TPiece Item;
          if (!ItemFor(Target.Columns[static_cast<size_t>(I)], Item)) break;
          Names.push_back(Target.Columns[static_cast<size_t>(I)].Name);
          Items.push_back(Item);
        }
      } else {
        for (const TColumn& C : Target.Columns) {
          if (C.Calculated() || (!C.NotNull && !Chance(70)) || (C.NotNull && C.HasDefault() && Chance(30))) continue;
          TPiece Item;
          if (!ItemFor(C, Item)) continue;
          Names.push_back(C.Name);
          Items.push_back(Item);
        }
      }
      const bool Fits = !Names.empty() && Complete(Target, Names) && TakesRowsInto(Target, Names);
      if (!Fits && Try < 20) continue;
      if (!Fits) return QueryStatement();
      TDiffStatement S;
      S.Kind = TStatementKind::Change;
      S.Then = "SELECT * FROM " + Target.Name;
      std::vector<std::string> Listed = Names;
      if (NoList && Names.size() == Target.Columns.size() && Chance(20)) {
        // One item more than the table has columns.
        Items.push_back(Literal(TKind::Int));
        S.RefusedWith = 57;
      }
      if (Misfit) {
        // One item more or one fewer than the list (of the table's own columns).
        if (Items.size() > 1 && Chance(50)) {
          Items.pop_back();
        } else {
          Items.push_back(Literal(TKind::Int));
        }
        S.RefusedWith = 57;
      }
      std::string List;
      for (size_t I = 0; I < Listed.size(); ++I) List += (I ? ", " : "") + Listed[I];
      TPiece Q;
      Q.Engine = "INSERT INTO " + Target.Name + (NoList ? std::string() : " (" + List + ")") + " SELECT ";
      Q.Sqlite = "INSERT INTO " + Target.Name + " (" + List + ") SELECT ";
      for (size_t I = 0; I < Items.size(); ++I) Q = Join(Q, I ? ", " : "", Items[I]);
      Q = Join(Q, "", Same(" FROM " + Source.Name + " " + Scope.Tables[0].Alias, TKind::Int, false));
      if (Chance(50)) Q = Join(Q, " WHERE ", Condition(Scope, 1));
      if (FMayFail && Try < 20) continue;
      S.Text = {Q.Engine, Q.Sqlite};
      S.EngineRefusesWith = RefusalOf(S.Text.Engine);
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
    if (From.Wide && From.Kind == TKind::Float) return To.Wide;
    return true;
  }

  // INSERT ... VALUES of one row into some of a table's ordinary columns: literals (wide ones
  // into wide columns), NULLs, constant arithmetic and CASEs of sub-query conditions where
  // allowed; with a column list, without one (the engine fills the table's first columns,
  // SQLite is given their names), or with a list of another length than the values, which both
  // refuse (the engine's parser with 150 for more values, 57 for fewer).
  TDiffStatement InsertValues(const TTable* Into = nullptr, bool Fitting = false) {
    FRefusedByDesign = 0;
    const TTable& T = Into != nullptr ? *Into : AnyTable();
    TDiffStatement S;
    S.Kind = TStatementKind::Change;
    S.Then = "SELECT * FROM " + T.Name;
    std::vector<const TColumn*> Columns;
    // Fitting: a column list that names every NOT NULL column without a DEFAULT, as long as
    // the values.
    const int Mode = Fitting ? Pick(65) : Pick(100);
    const bool NoList = Mode >= 65 && Mode < 85;
    if (NoList) {
      // The table's first columns, up to its first calculated one; now and then one more value
      // than the table has columns, which both refuse.
      int Last = 0;
      while (Last < static_cast<int>(T.Columns.size()) && !T.Columns[static_cast<size_t>(Last)].Calculated()) ++Last;
      const int N = 1 + Pick(std::max(Last, 1));
      for (int I = 0; I < N && I < Last; ++I) Columns.push_back(&T.Columns[static_cast<size_t>(I)]);
    } else {
      for (const TColumn& C : T.Columns)
        if (!C.Calculated() && (!C.NotNull || !C.HasDefault() || Chance(60)) && (C.NotNull || Chance(75)))
          Columns.push_back(&C);
    }
    if (Columns.empty()) Columns.push_back(&T.Columns[0]);
    std::vector<TPiece> Values;
    for (const TColumn* C : Columns) Values.push_back(InsertedValue(*C));
    std::string List;
    for (size_t I = 0; I < Columns.size(); ++I) List += (I ? ", " : "") + Columns[I]->Name;
    if (NoList && Columns.size() == T.Columns.size() && !Fitting && Chance(20)) {
      Values.push_back(Literal(TKind::Int));
      S.RefusedWith = 57;
    } else if (!NoList && Mode >= 85) {
      if (Mode < 93 && Values.size() > 1) {
        Values.pop_back();
        S.RefusedWith = 57;
      } else {
        Values.push_back(Literal(TKind::Int));
        S.RefusedWith = 150;
      }
    }
    TPiece Q;
    Q.Engine = "INSERT INTO " + T.Name + (NoList ? std::string() : " (" + List + ")") + " VALUES (";
    Q.Sqlite = "INSERT INTO " + T.Name + " (" + List + ") VALUES (";
    for (size_t I = 0; I < Values.size(); ++I) Q = Join(Q, I ? ", " : "", Values[I]);
    S.Text = {Q.Engine + ")", Q.Sqlite + ")"};
    S.EngineRefusesWith = RefusalOf(S.Text.Engine);
    return S;
  }
  // Two or three changes of one table in one text, separated by ";": rows inserted (into a
  // table without checks or unique keys, with values that fit, so that none fails: the engine
  // keeps the statements before a failing one, SQLite's savepoint none), UPDATEs and DELETEs,
  // which never fail.
  TDiffStatement StatementList() {
    std::vector<const TTable*> Safe;
    for (const TTable& T : FTables) {
      bool Keyed = !T.Checks.empty();
      for (const TIndex& I : T.Indexes) Keyed = Keyed || I.Unique;
      if (!Keyed) Safe.push_back(&T);
    }
    if (Safe.empty()) return InsertValues();
    const TTable& T = *OneOf(Safe);
    TDiffStatement List;
    List.Kind = TStatementKind::Change;
    List.Then = "SELECT * FROM " + T.Name;
    const int N = 2 + Pick(2);
    for (int I = 0; I < N; ++I) {
      FMayFail = false;
      const TDiffStatement S = Chance(60) ? InsertValues(&T, true) : Change(&T);
      if (S.Kind != TStatementKind::Change || S.EngineRefusesWith != 0) continue;
      List.Text.Engine += (List.Text.Engine.empty() ? "" : "; ") + S.Text.Engine;
      List.Text.Sqlite += (List.Text.Sqlite.empty() ? "" : "; ") + S.Text.Sqlite;
    }
    if (List.Text.Engine.empty()) return InsertValues(&T, true);
    return List;
  }
  // A value for one row of column C that reads no column: never NULL for a NOT NULL column
  // (but now and then where a DEFAULT would stand in, which both refuse).
  TPiece InsertedValue(const TColumn& C) {
    const int R = Pick(100);
    if (!C.NotNull && R < 15) return Same("NULL", C.Kind, true);
    if (C.Wide && R < 40) return WideLiteral(C.Kind);
    if (FamilyOf(C.Kind) == TFamily::Number && R < 55) {
      // Constant arithmetic of small numbers.
      const TPiece A = Literal(C.Kind), B = Literal(TKind::Int);
      return Chance(30) ? Wrap("-(", Join(A, " + ", B), ")") : Join(A, Chance(50) ? " + " : " * ", B);
    }
    if (R < 70) {
      // A CASE of a sub-query condition, which reads the tables around it.
      const TScope None;
      const TPiece When = SubQueryCondition(None);
      return Join(Join(Wrap("CASE WHEN ", When, " THEN "), "", Literal(C.Kind)),
                  " ELSE ", Wrap("", Literal(C.Kind), " END"));
    }
    return Literal(C.Kind);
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
  // A value for a column of the changed table: of its kind, never NULL for a NOT NULL column,
  // reading no column an earlier assignment of the list sets (the engine assigns in order, each
  // value seeing the ones before; SQL reads the row as it was).
  TPiece Assigned(const TScope& Named, const TColumn& C, const std::vector<const TColumn*>& Set) {
    for (int Try = 0; Try < 8; ++Try) {
      TPiece V;
      const int R = Pick(100);
      if (!C.NotNull && R < 15) {
        // A scalar sub-query, correlated with the row.
        V = ScalarSubQuery(Named, C.Kind);
      } else if (R < 22) {
        V = Join(Join(Wrap("CASE WHEN ", SubQueryCondition(Named), " THEN "), "", Literal(C.Kind)),
                 " ELSE ", Wrap("", Literal(C.Kind), " END"));
        V.Kind = C.Kind;
      } else if (C.Kind == TKind::Int || C.Kind == TKind::Float) {
        V = Number(Named, 1);
        if (C.Kind == TKind::Int && V.Kind == TKind::Float) continue;
      } else {
        const TFamily F = FamilyOf(C.Kind);
        V = Value(Named, F, 0);
      }
      if (C.NotNull && V.Nullable) continue;
      // A wide value goes into a BIGINT or FLOAT column only (SQLite's INTEGER holds it all),
      // and a wide whole number not into a FLOAT (see Holds).
      if (V.Wide && C.Kind == TKind::Int && C.EngineType != "BIGINT") continue;
      if (V.Wide && V.Kind == TKind::Int && C.Kind == TKind::Float) continue;
      if (V.Wide && C.Kind == TKind::Float && !C.Wide) continue;
      bool ReadsEarlier = false;
      for (const TColumn* Earlier : Set) {
        if (Earlier == &C) break;
        ReadsEarlier = ReadsEarlier || Names(V.Engine, Named.Tables[0].Alias + "." + Earlier->Name, true);
      }
      if (ReadsEarlier) continue;
      // A value that starts with "(" is a sub-query in the engine's SET.
      if (V.Engine[0] == '(' && V.Engine.rfind("(SELECT ", 0) != 0) continue;
      return V;
    }
    return Literal(C.Kind);
  }
  // «(SELECT ... )» of one value of the kind for an UPDATE's SET: an aggregate of a column
  // (always one row) or an aggregate in an expression, TOP 1 of a column or an expression in
  // its order, DISTINCT or GROUP BY of a column filtered to one value, a literal (each of which
  // may find no row), correlated with the row or not, now and then without rows.
  TPiece ScalarSubQuery(const TScope& Named, TKind Kind) {
    const TTable& Table = SubQueryTable();
    FSubQueryTables.push_back(&Table);
    TScope Scope;
    Scope.Tables.push_back({NewAlias("s"), &Table, false});
    Scope.Outer = &Named;
    const std::string& Alias = Scope.Tables[0].Alias;
    std::vector<const TColumn*> Fit;
    for (const TColumn& Col : Table.Columns)
      if ((Col.Kind == Kind || (Kind == TKind::Float && Col.Kind == TKind::Int && !Col.Wide)))
        Fit.push_back(&Col);
    const TColumn* Picked = Fit.empty() ? nullptr : OneOf(Fit);
    const bool Number = FamilyOf(Kind) == TFamily::Number;
    const TPiece Col = Picked != nullptr ? ColumnPiece({&Scope.Tables[0], Picked, 0}) : TPiece();
    std::string EngineHead = "(SELECT ", SqliteHead = "(SELECT ", Tail, SqliteTail;
    std::vector<TPiece> Where;
    TPiece Item;
    const int R = Pick(100);
    if (Picked == nullptr || R < 45) {
      Item = Picked == nullptr ? Same("COUNT(*)", TKind::Int, false) : Wrap(Chance(50) ? "MAX(" : "MIN(", Col, ")");
      if (Picked == nullptr && Kind != TKind::Int && Kind != TKind::Float) return Literal(Kind);
      if (Number && Chance(30)) Item = Join(Item, " + ", Literal(TKind::Int));
      if (!FFaults.AggregateInExpression && Chance(50)) {
        // The aggregate inside a CASE, a COALESCE or the next-id idiom's CASE.
        const TPiece Agg = Wrap(Chance(50) ? "MAX(" : "MIN(", Picked == nullptr ? Same("*", Kind, false) : Col, ")");
        if (Picked == nullptr) Item = Same("COUNT(*)", TKind::Int, false);
        else if (Number || Chance(50)) Item = AggregateInCase(Agg, Kind, Picked->Wide);
        else Item = Coalesced(Agg, Literal(Kind));
      }
    } else if (R < 60) {
      Item = Number && Chance(30) ? Join(Col, " * ", Same("2", TKind::Int, false)) : Col;
      EngineHead += "TOP 1 ";
      Tail = Chance(50) ? " ORDER BY 1" : " ORDER BY 1 DESC";
      SqliteTail = Tail + " LIMIT 1";
    } else if (R < 72) {
      Item = Col;
      EngineHead += "DISTINCT ";
      SqliteHead += "DISTINCT ";
      Where.push_back(Join(Col, " = ", Literal(Picked->Kind)));
    } else if (R < 84) {
      Item = Col;
      Where.push_back(Join(Col, " = ", Literal(Picked->Kind)));
      Tail = SqliteTail = " GROUP BY " + Col.Engine;
    } else {
      Item = Literal(Kind);
      EngineHead += "TOP 1 ";
      SqliteTail = " LIMIT 1";
    }
    TPiece Inner, Out;
    const TFamily F = AnyFamily();
    if (Column(Scope, &F, false, Inner) && OuterColumn(Scope, F, Out)) Where.push_back(Join(Inner, " = ", Out));
    if (Chance(10)) {
      const std::string Key = Alias + "." + Table.Columns[0].Name;
      Where.push_back(Same(Key + " IS NULL AND " + Key + " IS NOT NULL", TKind::Int, false));
    }
    TPiece Q;
    Q.Engine = EngineHead + Item.Engine + " FROM " + Table.Name + " " + Alias;
    Q.Sqlite = SqliteHead + Item.Sqlite + " FROM " + Table.Name + " " + Alias;
    for (size_t I = 0; I < Where.size(); ++I) Q = Join(Q, I == 0 ? " WHERE " : " AND ", Where[I]);
    Q.Engine += Tail + ")";
    Q.Sqlite += SqliteTail + ")";
    Q.Kind = Kind;
    Q.Nullable = true;
    Q.Wide = Picked != nullptr && Picked->Wide;
    return Q;
  }

  // ---- definitions ----
  // One definition statement (CREATE, DROP or UPDATE of an index, ALTER TABLE), or a table
  // dropped, made anew and given rows (up to Room statements), each followed by a read of its
  // table. The model of the tables follows each as it is generated.
  std::vector<TDiffStatement> Definition(int Room) {
    TTable& T = FTables[static_cast<size_t>(Pick(static_cast<int>(FTables.size())))];
    TDiffStatement S;
    S.Kind = TStatementKind::Change;
    S.Then = "SELECT * FROM " + T.Name;
    const int R = Pick(100);
    if (R >= 84 && Room >= 2) {
      if (FTables.size() < kMostTables && Chance(50)) return NewTableStatements(Room);
      return Recreate(T, Room);
    }
    if (R >= 44 && R < 84 && Alter(T, S)) return {S};
    std::vector<const TIndex*> Named;
    for (const TIndex& I : T.Indexes)
      if (!I.Constraint) Named.push_back(&I);
    if (R < 10 && !Named.empty()) {
      const std::string Name = OneOf(Named)->Name;
      S.Text = {"DROP INDEX " + T.Name + "." + Name, "DROP INDEX " + Name};
      T.Indexes.erase(std::find_if(T.Indexes.begin(), T.Indexes.end(), [&](const TIndex& I) { return I.Name == Name; }));
      return {S};
    }
    if (R < 18) {
      const bool All = Named.empty() || Chance(40);
      const std::string Name = All ? "*" : OneOf(Named)->Name;
      S.Text = {"UPDATE INDEX " + T.Name + "." + Name, "REINDEX " + (All ? T.Name : Name)};
      return {S};
    }
    // A unique index that rows already break is refused on both sides; the model keeps it
    // (which only keeps more writes away from its columns) and marks the table unsure, so that
    // SQLite's table is not made anew with it.
    const TIndex Index = NewIndex(T, Chance(30));
    if (Index.Unique) T.Unsure = true;
    T.Indexes.push_back(Index);
    S.Text = IndexText(T, Index);
    return {S};
  }
  // ALTER TABLE with one action: ADD, DROP, RENAME or MODIFY a column, ADD or DROP a check, ADD
  // a key. SQLite's own ALTER TABLE where it has one, its table made anew (SqliteRebuild) where
  // not, nothing for a MODIFY that widens a type (its columns keep any value). False when the
  // table offers nothing for the action chosen.
  bool Alter(TTable& T, TDiffStatement& S) {
    const std::string Head = "ALTER TABLE " + T.Name + " ";
    std::vector<const TColumn*> Fit;
    switch (Pick(7)) {
      case 0: {
        const TColumn C = NewColumn(T, true);
        S.Text = {Head + "ADD " + ColumnText(C, false), Head + "ADD COLUMN " + ColumnText(C, true)};
        T.Columns.push_back(C);
        return true;
      }
      case 1: {
        // SQLite drops no column that an index, a key, a check or a calculation names.
        for (const TColumn& C : T.Columns)
          if (&C != &T.Columns[0] && !Indexed(T, C.Name) && !InCheck(T, C.Name) && !ReadByCalculation(T, C.Name))
            Fit.push_back(&C);
        if (Fit.empty() || T.Columns.size() <= 2) return false;
        const std::string Name = OneOf(Fit)->Name;
        S.Text = {Head + "DROP " + Name, Head + "DROP COLUMN " + Name};
        T.Columns.erase(std::find_if(T.Columns.begin(), T.Columns.end(), [&](const TColumn& C) { return C.Name == Name; }));
        return true;
      }
      case 2: {
        for (const TColumn& C : T.Columns)
          if (&C != &T.Columns[0])
            Fit.push_back(&C);
        if (Fit.empty()) return false;
        const std::string Old = OneOf(Fit)->Name;
        const std::string New = "n" + T.Name.substr(1) + std::to_string(T.Made++);
        S.Text = {Head + "RENAME " + Old + " TO " + New, Head + "RENAME COLUMN " + Old + " TO " + New};
        for (TColumn& Col : T.Columns) {
          if (Col.Name == Old) {
            Col.Name = New;
            Col.Own = true;
          }
          Col.Calculation.Engine = Renamed(Col.Calculation.Engine, Old, New);
          Col.Calculation.Sqlite = Renamed(Col.Calculation.Sqlite, Old, New);
        }
        for (TCheck& Check : T.Checks)
          Check.Condition = {Renamed(Check.Condition.Engine, Old, New), Renamed(Check.Condition.Sqlite, Old, New)};
        for (TIndex& I : T.Indexes) std::replace(I.Columns.begin(), I.Columns.end(), Old, New);
        return true;
      }
      case 3: {
        // A wider type for an ordinary column that nothing else reads: SQLite keeps its values
        // and declared type (numbers and texts are stored as they come).
        std::vector<size_t> Widened;
        for (size_t No = 1; No < T.Columns.size(); ++No) {
          const TColumn& C = T.Columns[No];
          if (!C.Calculated() && !C.HasDefault() && !InCheck(T, C.Name) && !ReadByCalculation(T, C.Name) &&
              (C.Kind == TKind::Int || C.Kind == TKind::Text))
            Widened.push_back(No);
        }
        if (Widened.empty()) return false;
        TColumn& C = T.Columns[OneOf(Widened)];
        std::string Type;
        if (C.Kind == TKind::Text) {
          Type = std::string(Chance(50) ? "VARCHAR(" : "VARWCHAR(") + std::to_string(16 + Pick(10)) + ")";
        } else if (C.EngineType == "SMALLINT") {
          Type = Chance(50) ? "INTEGER" : "BIGINT";
        } else if (C.EngineType == "INTEGER") {
          Type = Chance(50) ? "BIGINT" : "FLOAT";
        } else {
          if (C.Wide) return false;
          Type = "FLOAT";
        }
        S.Text = {Head + "MODIFY " + C.Name + " " + Type + (C.NotNull ? " NOT NULL" : ""), ""};
        C.EngineType = Type;
        if (Type == "FLOAT") {
          C.Kind = TKind::Float;
          C.Wide = FWide;
        }
        return true;
      }
      case 4: {
        TCheck Check;
        if (T.Unsure || !NewCheck(T, Chance(60), Check)) return false;
        TTable New = T;
        New.Checks.push_back(Check);
        S.Text = {Head + "ADD " + CheckText(Check, false), SqliteRebuild(New, OrdinaryColumns(New))};
        T = New;
        T.Unsure = true;
        return true;
      }
      case 5: {
        if (T.Unsure) return false;
        std::vector<std::string> Checks;
        for (const TCheck& C : T.Checks)
          if (!C.Name.empty()) Checks.push_back(C.Name);
        if (Checks.empty()) return false;
        const std::string Name = OneOf(Checks);
        TTable New = T;
        New.Checks.erase(std::find_if(New.Checks.begin(), New.Checks.end(), [&](const TCheck& C) { return C.Name == Name; }));
        S.Text = {Head + "DROP CONSTRAINT " + Name, SqliteRebuild(New, OrdinaryColumns(New))};
        T = New;
        return true;
      }
      default: {
        // Rows that break the key make both refuse it; the model keeps it (Unsure).
        TIndex Key;
        if (T.Unsure || !NewKey(T, Key)) return false;
        TTable New = T;
        New.Indexes.push_back(Key);
        S.Text = {Head + "ADD " + KeyText(T, Key, false), SqliteRebuild(New, OrdinaryColumns(New))};
        T = New;
        T.Unsure = true;
        return true;
      }
    }
  }
  // CREATE TABLE of a table of a new name and rows for it.
  std::vector<TDiffStatement> NewTableStatements(int Room) {
    std::vector<TDiffStatement> Made;
    TDiffStatement S;
    S.Kind = TStatementKind::Change;
    FTables.push_back(NewTable(std::string("t") + static_cast<char>('a' + FTables.size())));
    const TTable& T = FTables.back();
    S.Then = "SELECT * FROM " + T.Name;
    S.Text = TableText(T, T.Name);
    Made.push_back(S);
    const int Rows = std::min(Room - 1, Pick(4));
    for (int R = 0; R < Rows; ++R) {
      S.Text = RowText(T);
      Made.push_back(S);
    }
    return Made;
  }
  // DROP TABLE, CREATE TABLE of a new table of the same name, and rows for it.
  std::vector<TDiffStatement> Recreate(TTable& T, int Room) {
    std::vector<TDiffStatement> Made;
    TDiffStatement S;
    S.Kind = TStatementKind::Change;
    S.Then = "SELECT * FROM " + T.Name;
    S.Text = {"DROP TABLE " + T.Name, "DROP TABLE " + T.Name};
    Made.push_back(S);
    T = NewTable(T.Name);
    S.Text = TableText(T, T.Name);
    Made.push_back(S);
    const int Rows = std::min(Room - 2, Pick(4));
    for (int R = 0; R < Rows; ++R) {
      S.Text = RowText(T);
      Made.push_back(S);
    }
    return Made;
  }

  // ---- aggregates inside expressions ----
  // An item of a grouped or aggregate select list: an aggregate, or one inside an expression.
  TPiece AggregateItem(const TScope& Scope) {
    if (FFaults.AggregateInExpression || !Chance(40)) return Aggregate(Scope);
    return AggregateExpression(Scope);
  }
  // COALESCE(A, V): the engine has no COALESCE and writes the CASE it means.
  static TPiece Coalesced(const TPiece& A, const TPiece& V) {
    TPiece P;
    P.Engine = "CASE WHEN " + A.Engine + " IS NULL THEN " + V.Engine + " ELSE " + A.Engine + " END";
    P.Sqlite = "COALESCE(" + A.Sqlite + ", " + V.Sqlite + ")";
    P.Kind = A.Kind;
    P.Wide = A.Wide;
    return P;
  }
  // An aggregate of Kind inside a CASE: compared with a literal, choosing literals or itself,
  // or the next-id idiom «CASE WHEN MAX(x) IS NULL THEN 1 ELSE MAX(x) + 1 END».
  TPiece AggregateInCase(const TPiece& Agg, TKind Kind, bool Wide) {
    TPiece P;
    if (FamilyOf(Kind) == TFamily::Number && Chance(35)) {
      const TPiece Next = Arithmetic(Agg, Same("1", TKind::Int, false), "+");
      P = Join(Wrap("CASE WHEN ", Agg, " IS NULL THEN 1 ELSE "), "", Wrap("", Next, " END"));
      if (Wide) FMayFail = true;
    } else {
      const TPiece Else = Chance(50) ? Agg : Literal(Kind);
      P = Join(Join(Wrap("CASE WHEN ", Join(Agg, OneOf(kCompare), Literal(Kind)), " THEN "), "", Literal(Kind)),
               " ELSE ", Wrap("", Else, " END"));
    }
    P.Kind = Kind;
    P.Nullable = true;
    P.Wide = Wide;
    return P;
  }
  // An aggregate inside every expression form: CASE (over a comparison of it, choosing
  // literals, words or the aggregate), COALESCE, arithmetic with a literal or another
  // aggregate, a function's argument, the next-id idiom.
  TPiece AggregateExpression(const TScope& Scope) {
    TPiece A = Aggregate(Scope);
    if (A.Inexact) A = Same("COUNT(*)", TKind::Int, false);
    const bool Number = FamilyOf(A.Kind) == TFamily::Number;
    const int R = Pick(6);
    if (R == 0 || (!Number && R >= 2)) {
      if (Chance(40)) {
        const TPiece When = Join(A, OneOf(kCompare), Literal(A.Kind));
        TPiece P = Join(Join(Wrap("CASE WHEN ", When, " THEN '"), OneOf(kWords), Same("", TKind::Text, false)),
                        "' ELSE '", Wrap(OneOf(kWords), Same("", TKind::Text, false), "' END"));
        P.Kind = TKind::Text;
        P.Nullable = false;
        return P;
      }
      return AggregateInCase(A, A.Kind, A.Wide);
    }
    if (R == 1) return Coalesced(A, Literal(A.Kind));
    if (R == 2) {
      TPiece B = Literal(TKind::Int);
      if (Chance(50)) {
        const bool Was = FMayFail;
        const TPiece Other = Aggregate(Scope);
        if (FamilyOf(Other.Kind) == TFamily::Number && !Other.Inexact)
          B = Other;
        else
          FMayFail = Was;
      }
      static const char* kOps[] = {"+", "-", "*"};
      return Arithmetic(A, B, kOps[Pick(3)]);
    }
    if (R == 3) {
      TPiece F;
      if (Chance(50)) {
        F = Wrap("ABS(", A, ")");
      } else {
        F.Engine = "CAST(" + A.Engine + " AS FLOAT)";
        F.Sqlite = "CAST(" + A.Sqlite + " AS REAL)";
        // A wide BIGINT as a double lies within 15 digits of the integer it came from.
        F.Inexact = A.Wide;
      }
      F.Kind = R == 3 && F.Engine[0] == 'C' ? TKind::Float : A.Kind;
      F.Nullable = true;
      F.Wide = A.Wide;
      return F;
    }
    return AggregateInCase(A, A.Kind, A.Wide);
  }
  // «aggregate [NOT] IN (sub-query)» or «aggregate < ANY | > ALL ... (sub-query)» in HAVING,
  // the sub-query reading the group keys (KeyScope). SQLite's text keeps the aggregate out of
  // every sub-query (inside one it would be the sub-query's own): an ordering comparison with
  // ANY or ALL is one with the sub-query's MAX or MIN, unknown where the sub-query holds a NULL
  // or the aggregate is NULL over rows.
  TPiece AggregateAgainstSubQuery(const TScope& Scope, const TScope& KeyScope) {
    const TFamily F = TFamily::Number;
    TPiece Agg = Same("COUNT(*)", TKind::Int, false);
    for (int Try = 0; Try < 4; ++Try) {
      const bool Was = FMayFail;
      const TPiece A = Aggregate(Scope, true);
      if (FamilyOf(A.Kind) == F && !A.Inexact && !A.Wide) {
        Agg = A;
        break;
      }
      FMayFail = Was;
    }
    if (Chance(45)) return Join(Agg, Chance(40) ? " NOT IN (" : " IN (", Wrap("", SubQuery(KeyScope, &F, 0), ")"));
    static const char* kOrder[] = {" < ", " <= ", " > ", " >= "};
    const std::string Op = OneOf(kOrder);
    const int Q = Pick(3);
    const bool All = Q == 0;
    const TSubSelect Sub = SubSelect(KeyScope, &F, 0, false, nullptr, TUse::Quantified, true);
    TPiece P;
    P.Engine = Agg.Engine + Op + (All ? "ALL (" : (Q == 1 ? "ANY (" : "SOME (")) + Sub.Query.Engine + ")";
    const bool Less = Op[1] == '<';
    const std::string Bound = std::string("(SELECT ") + (All != Less ? "MAX" : "MIN") + "(" + "q.c) FROM (" +
                              Sub.Query.Sqlite + ") q)";
    const std::string Compared = "(" + Agg.Sqlite + Op + Bound + ")";
    const std::string Unknown = "EXISTS (SELECT 1 FROM (" + Sub.Query.Sqlite + ") q WHERE q.c IS NULL) OR (" +
                                Agg.Sqlite + " IS NULL AND EXISTS (SELECT 1 FROM (" + Sub.Query.Sqlite + ") q))";
    P.Sqlite = "(CASE WHEN " + std::string(All ? "NOT " : "") + Compared + " THEN " + (All ? "0" : "1") + " WHEN " +
               Unknown + " THEN NULL ELSE " + (All ? "1" : "0") + " END)";
    return P;
  }
  // The next-id idiom: «INSERT INTO t (k, ...) SELECT CASE WHEN MAX(a.k) IS NULL THEN 1 ELSE
  // MAX(a.k) + 1 END, ... FROM t a», over rows, over none (a term no row passes), perhaps with
  // a HAVING; one row always, which both sides take or refuse.
  TDiffStatement NextIdInsert() {
    const TTable& T = AnyTable();
    TScope Scope;
    Scope.Tables.push_back({NewAlias("a"), &T, false});
    const std::string Key = Scope.Tables[0].Alias + "." + T.Columns[0].Name;
    std::string Names = T.Columns[0].Name;
    TPiece Items = Same("CASE WHEN MAX(" + Key + ") IS NULL THEN 1 ELSE MAX(" + Key + ") + 1 END", TKind::Int, false);
    for (size_t No = 1; No < T.Columns.size(); ++No) {
      const TColumn& C = T.Columns[No];
      if (C.Calculated() || !((C.NotNull && !C.HasDefault()) || Chance(30))) continue;
      Names += ", " + C.Name;
      Items = Join(Items, ", ", Chance(30) ? AggregateInCase(Wrap("MAX(", Same(Scope.Tables[0].Alias + "." + C.Name, C.Kind, true), ")"), C.Kind, C.Wide)
                                           : Literal(C.Kind));
    }
    TPiece Q = Join(Same("INSERT INTO " + T.Name + " (" + Names + ") SELECT ", TKind::Int, false), "", Items);
    Q = Join(Q, "", Same(" FROM " + T.Name + " " + Scope.Tables[0].Alias, TKind::Int, false));
    if (Chance(30))
      Q = Join(Q, "", Same(" WHERE " + Key + " IS NULL AND " + Key + " IS NOT NULL", TKind::Int, false));
    else if (Chance(40))
      Q = Join(Q, " WHERE ", Condition(Scope, 1));
    if (!FFaults.AggregateLeftInHaving && Chance(40)) Q = Join(Q, " HAVING ", Having(Scope, {}));
    TDiffStatement S;
    S.Kind = TStatementKind::Change;
    S.Then = "SELECT * FROM " + T.Name;
    S.Text = {Q.Engine, Q.Sqlite};
    S.MayFailByArithmetic = FMayFail;
    S.EngineRefusesWith = RefusalOf(S.Text.Engine);
    return S;
  }

  // ---- the newer forms: foreign keys, and those of the switches that are off ----
  std::vector<TDiffStatement> NewForm(int Room) {
    FMayFail = false;
    FRefusedByDesign = 0;
    const bool KnownRows = !FFaults.IndexBuildOverRows || !FFaults.FloatNegativeZero ||
                           !FFaults.IntegerExtremesThroughAlter || !FFaults.BigIntMinLiteral || !FFaults.DateRangeEnds;
    for (int Try = 0; Try < 8; ++Try) {
      switch (Pick(6)) {
        case 0:
          if (KnownRows && Room >= 4) return KnownRowsIndex(Room);
          break;
        case 1:
          if (Room >= 5) return ForeignKeys(Room);
          break;
        case 2:
          if (!FFaults.SubQueryInFormula) return {FormulaWithSubQuery()};
          break;
        case 3:
          if (!FFaults.AggregateInExpression) return {NextIdInsert()};
          break;
        default:
          if (!FFaults.AggregateInExpression || !FFaults.AggregateLeftInHaving) {
            FAggregateForm = true;
            const TDiffStatement Q = QueryStatement();
            FAggregateForm = false;
            return {Q};
          }
          break;
      }
    }
    return {QueryStatement()};
  }

  // ---- a table of known rows and its indexes ----
  // One value of a known row: its text in both dialects and what it equals (empty: NULL).
  struct TKnownValue {
    TPiece Text;
    std::string Key;
  };
  // The values a column of the kind and type takes: few, so that rows share them; the ends of
  // the type's range and -0.0 where their switches are off.
  std::vector<TKnownValue> ValuesOf(const TColumn& C) {
    std::vector<std::string> Texts;
    switch (C.Kind) {
      case TKind::Int:
        Texts = {"-2", "0", "1", "3", "5"};
        if (!FFaults.IntegerExtremesThroughAlter) {
          if (C.EngineType == "SMALLINT") Texts.insert(Texts.end(), {"-32768", "32767"});
          if (C.EngineType == "INTEGER") Texts.insert(Texts.end(), {"-2147483648", "2147483647"});
          if (C.EngineType == "BIGINT") Texts.insert(Texts.end(), {"-9223372036854775807", "9223372036854775807"});
        }
        if (!FFaults.BigIntMinLiteral && C.EngineType == "BIGINT") Texts.push_back("-9223372036854775808");
        break;
      case TKind::Float:
        Texts = {"-1.5", "0.0", "1.5", "2.5"};
        if (!FFaults.FloatNegativeZero) Texts.push_back("-0.0");
        break;
      case TKind::Text: Texts = {"'ab'", "'b'", "'ka'", "'mi'"}; break;
      default:
        Texts = {"2014-01-05", "2014-03-01", "2015-07-20"};
        if (!FFaults.DateRangeEnds) Texts.insert(Texts.end(), {"0001-01-01", "9999-12-31"});
        break;
    }
    std::vector<TKnownValue> Values;
    for (const std::string& T : Texts) {
      TKnownValue V;
      V.Text = Same(T, C.Kind, false);
      V.Key = T;
      if (C.Kind == TKind::Float) V.Key = T == "-0.0" ? "0.0" : T;
      if (C.Kind == TKind::Date) {
        V.Text.Engine = "DATE '" + T + "'";
        V.Text.Sqlite = "'" + T + "'";
      }
      Values.push_back(V);
    }
    return Values;
  }
  // A table of known rows (k, the row's number, and two or three columns of any type), grown
  // by copies of its rows with later columns NULL, changed so that rows share their first
  // columns beside NULLs in later ones, then indexed over one to three of its columns,
  // ascending or descending, unique where its rows allow (every build: CREATE INDEX and
  // CREATE UNIQUE INDEX over the rows, UPDATE INDEX, ALTER TABLE's rebuild, a reopen, a query's
  // temporary index), then read, updated and deleted through the index's first columns. While
  // IndexBuildOverRows is on its index is made before the rows and kept entry by entry, and no
  // row holds a NULL.
  std::vector<TDiffStatement> KnownRowsIndex(int Room) {
    const bool Builds = !FFaults.IndexBuildOverRows;
    TTable T;
    T.Name = "tk" + std::to_string(++FPrivate);
    T.Columns.push_back(OrdinaryColumn("k", TKind::Int, "INTEGER", "INTEGER", true));
    const int More = 2 + Pick(2);
    for (int C = 0; C < More; ++C) {
      static const char* kTypes[][2] = {{"INTEGER", "INTEGER"}, {"SMALLINT", "INTEGER"}, {"BIGINT", "INTEGER"},
                                        {"FLOAT", "REAL"}, {"VARCHAR(8)", "TEXT"}, {"VARWCHAR(8)", "TEXT"},
                                        {"DATE", "TEXT"}};
      const auto& Type = kTypes[Pick(7)];
      const std::string E = Type[0];
      const TKind Kind = E == "FLOAT" ? TKind::Float
                         : E == "DATE" ? TKind::Date
                         : E[0] == 'V' ? TKind::Text : TKind::Int;
      T.Columns.push_back(OrdinaryColumn("c" + std::to_string(C + 1), Kind, E, Type[1], Chance(20)));
    }
    std::vector<std::vector<TKnownValue>> Domains;
    for (const TColumn& C : T.Columns) Domains.push_back(ValuesOf(C));
    const TKnownValue Null{Same("NULL", TKind::Int, true), std::string()};
    // The index: one to three levels of the columns after k (k itself may be a later one).
    TIndex Index;
    Index.Name = "x" + T.Name + std::to_string(FNames++);
    std::vector<size_t> Order;
    for (size_t C = 1; C < T.Columns.size(); ++C) Order.push_back(C);
    std::shuffle(Order.begin(), Order.end(), FRandom);
    const size_t Levels = 1 + static_cast<size_t>(Pick(3));
    if (Levels > Order.size() || Chance(15)) Order.push_back(0);
    Order.resize(std::min(Levels, Order.size()));
    for (size_t C : Order) {
      Index.Columns.push_back(T.Columns[C].Name);
      Index.Descending.push_back(Chance(30));
    }
    // How the index is built: 0 CREATE INDEX after the rows and changes, 1 before the changes
    // and UPDATE INDEX after them, 2 then ALTER TABLE ADD, 3 then a reopen, 4 none (a query's
    // temporary index), 5 before the rows (kept entry by entry).
    int Build = Builds ? Pick(6) : 5;
    if (Build == 2 && FFaults.IntegerExtremesThroughAlter && !Builds) Build = 0;
    std::vector<TDiffStatement> Made;
    auto Add = [&](const TDialectText& Text, TStatementKind Kind = TStatementKind::Change) {
      TDiffStatement S;
      S.Kind = Kind;
      S.Text = Text;
      if (Kind == TStatementKind::Change) S.Then = "SELECT * FROM " + T.Name;
      Made.push_back(S);
    };
    Add(TableText(T, T.Name));
    if (Build == 5) Add(IndexText(T, Index));
    // The rows, all in one text.
    std::vector<std::vector<TKnownValue>> Rows;
    const int First = 2 + Pick(4);
    TDialectText Inserts;
    for (int R = 0; R < First; ++R) {
      std::vector<TKnownValue> Row;
      for (size_t C = 0; C < T.Columns.size(); ++C) {
        if (C == 0) {
          Row.push_back({Same(std::to_string(R + 1), TKind::Int, false), std::to_string(R + 1)});
          continue;
        }
        const bool MayBeNull = Builds && !T.Columns[C].NotNull;
        Row.push_back(MayBeNull && Chance(20) ? Null : OneOf(Domains[C]));
      }
      std::string Names, EngineValues, SqliteValues;
      for (size_t C = 0; C < T.Columns.size(); ++C) {
        Names += (C ? ", " : "") + T.Columns[C].Name;
        EngineValues += (C ? ", " : "") + Row[C].Text.Engine;
        SqliteValues += (C ? ", " : "") + Row[C].Text.Sqlite;
      }
      const std::string Head = "INSERT INTO " + T.Name + " (" + Names + ") VALUES (";
      Inserts.Engine += (R ? "; " : "") + Head + EngineValues + ")";
      Inserts.Sqlite += (R ? "; " : "") + Head + SqliteValues + ")";
      Rows.push_back(Row);
    }
    Add(Inserts);
    if (Build == 1 || Build == 2 || Build == 3) Add(IndexText(T, Index));
    // Copies of the rows (up to some 200), the first column kept or made one value, later ones
    // NULL now and then.
    const int Copies = Chance(15) ? 3 + Pick(4) : Pick(3);
    for (int Copy = 0; Copy < Copies && static_cast<int>(Made.size()) + 4 < Room; ++Copy) {
      const size_t Count = Rows.size();
      std::string Names, Items, SqliteItems;
      std::vector<TKnownValue> Given(T.Columns.size());
      std::vector<bool> Nulled(T.Columns.size(), false);
      for (size_t C = 0; C < T.Columns.size(); ++C) {
        const std::string Column = "a." + T.Columns[C].Name;
        std::string Item = Column, SqliteItem = Column;
        if (C == 0) {
          Item = SqliteItem = Column + " + " + std::to_string(Count);
        } else if (Builds && !T.Columns[C].NotNull && C > 1 && Chance(40)) {
          Item = SqliteItem = "NULL";
          Nulled[C] = true;
        } else if (Chance(20)) {
          Given[C] = OneOf(Domains[C]);
          Item = Given[C].Text.Engine;
          SqliteItem = Given[C].Text.Sqlite;
        }
        Names += (C ? ", " : "") + T.Columns[C].Name;
        Items += (C ? ", " : "") + Item;
        SqliteItems += (C ? ", " : "") + SqliteItem;
      }
      const std::string Head = "INSERT INTO " + T.Name + " (" + Names + ") SELECT ";
      Add({Head + Items + " FROM " + T.Name + " a", Head + SqliteItems + " FROM " + T.Name + " a"});
      for (size_t R = 0; R < Count; ++R) {
        std::vector<TKnownValue> Row = Rows[R];
        Row[0] = {Same(std::to_string(R + 1 + Count), TKind::Int, false), std::to_string(R + 1 + Count)};
        for (size_t C = 1; C < Row.size(); ++C) {
          if (Nulled[C]) Row[C] = Null;
          else if (!Given[C].Key.empty()) Row[C] = Given[C];
        }
        Rows.push_back(Row);
      }
    }
    // Changes: the index's first column made one value, later ones set to NULL, for rows of
    // a range of k.
    const int Changes = Pick(3);
    for (int U = 0; U < Changes && static_cast<int>(Made.size()) + 3 < Room; ++U) {
      const size_t Column = static_cast<size_t>(1 + Pick(static_cast<int>(T.Columns.size()) - 1));
      const bool ToNull = Builds && !T.Columns[Column].NotNull && Chance(60);
      const TKnownValue V = ToNull ? Null : OneOf(Domains[Column]);
      const int Bound = 1 + Pick(static_cast<int>(Rows.size()));
      const bool Above = Chance(50);
      const std::string Name = T.Columns[Column].Name;
      const std::string Where = " WHERE " + T.Name + ".k" + (Above ? " > " : " <= ") + std::to_string(Bound);
      Add({"UPDATE " + T.Name + " SET " + Name + " = " + V.Text.Engine + Where,
           "UPDATE " + T.Name + " SET " + Name + " = " + V.Text.Sqlite + Where});
      for (auto& Row : Rows) {
        const int K = std::stoi(Row[0].Key);
        if ((K > Bound) == Above) Row[Column] = V;
      }
    }
    // Unique where the rows allow it on both sides: no two rows alike, or two alike without a
    // NULL (both refuse); never two alike only through NULLs (SQLite's unique index takes
    // them, the engine's holds one NULL).
    if (Build != 4 && Build != 5 && Chance(35)) {
      std::vector<size_t> Columns;
      for (const std::string& N : Index.Columns)
        for (size_t C = 0; C < T.Columns.size(); ++C)
          if (T.Columns[C].Name == N) Columns.push_back(C);
      bool NullTwins = false;
      for (size_t A = 0; A < Rows.size() && !NullTwins; ++A)
        for (size_t B = A + 1; B < Rows.size() && !NullTwins; ++B) {
          bool Alike = true, WithNull = false;
          for (size_t C : Columns) {
            Alike = Alike && Rows[A][C].Key == Rows[B][C].Key;
            WithNull = WithNull || Rows[A][C].Key.empty();
          }
          NullTwins = Alike && WithNull;
        }
      Index.Unique = !NullTwins;
    }
    if (Build == 0 || Build == 1 || Build == 2 || Build == 3) {
      if (Build == 0) {
        Add(IndexText(T, Index));
      } else if (Build == 1) {
        const bool All = Chance(50);
        Add({"UPDATE INDEX " + T.Name + "." + (All ? "*" : Index.Name), "REINDEX " + (All ? T.Name : Index.Name)});
      } else if (Build == 2) {
        const std::string Added = "z" + std::to_string(T.Made++);
        Add({"ALTER TABLE " + T.Name + " ADD " + Added + " INTEGER",
             "ALTER TABLE " + T.Name + " ADD COLUMN " + Added + " INTEGER"});
      } else {
        Add({"REOPEN", ""}, TStatementKind::Reopen);
      }
    } else if (Build == 4 && !FFaults.IntegerExtremesThroughAlter && Chance(30)) {
      const std::string Added = "z" + std::to_string(T.Made++);
      Add({"ALTER TABLE " + T.Name + " ADD " + Added + " INTEGER",
           "ALTER TABLE " + T.Name + " ADD COLUMN " + Added + " INTEGER"});
    }
    // Reads and changes through the index's first columns: equal, a range, BETWEEN, IS NULL
    // on the first; equal or IS NULL or a range on the next.
    const TScope None;
    auto Term = [&](size_t Level, const std::string& Alias) {
      const std::string& Name = Index.Columns[Level];
      size_t C = 0;
      while (T.Columns[C].Name != Name) ++C;
      const std::string Column = Alias + "." + Name;
      const TKnownValue V = OneOf(Domains[C]);
      const int R = Pick(100);
      if (R < 50 || (Level > 0 && R < 70)) return Wrap(Column + " = ", V.Text, "");
      if (R < 62) return Same(Column + " IS NULL", TKind::Int, false);
      static const char* kRanges[] = {" < ", " <= ", " > ", " >= "};
      if (R < 85) return Wrap(Column + OneOf(kRanges), V.Text, "");
      const TKnownValue W = OneOf(Domains[C]);
      return Join(Wrap(Column + " BETWEEN ", V.Text, " AND "), "", W.Text);
    };
    auto Where = [&](const std::string& Alias) {
      TPiece P = Term(0, Alias);
      // The temporary index comes of a query's equalities on two columns.
      for (size_t L = 1; L < Index.Columns.size() && (Build == 4 || Chance(50)); ++L) P = Join(P, " AND ", Term(L, Alias));
      return P;
    };
    while (static_cast<int>(Made.size()) < Room) {
      const int R = Pick(100);
      TDiffStatement S;
      if (R < 25) {
        S.Text = {"SELECT a.k FROM " + T.Name + " a WHERE ", ""};
        const TPiece W = Where("a");
        S.Text.Sqlite = S.Text.Engine + W.Sqlite;
        S.Text.Engine += W.Engine;
      } else if (R < 40) {
        const TPiece W = Where("a");
        S.Text = {"SELECT COUNT(*) FROM " + T.Name + " a WHERE " + W.Engine,
                  "SELECT COUNT(*) FROM " + T.Name + " a WHERE " + W.Sqlite};
      } else if (R < 60) {
        // In the index's order: the engine's rows must stand in it.
        std::string Select = "SELECT ", Order = " ORDER BY ";
        for (size_t L = 0; L < Index.Columns.size(); ++L) {
          Select += (L ? ", a." : "a.") + Index.Columns[L];
          const bool Desc = Index.Descending[L] != (Chance(20));
          Order += (L ? ", " : "") + std::to_string(L + 1) + (Desc ? " DESC" : "");
          S.OrderKeys.push_back(Desc ? -static_cast<int>(L + 1) : static_cast<int>(L + 1));
        }
        const TPiece W = Chance(60) ? Where("a") : Same("a.k > 0", TKind::Int, false);
        S.Text = {Select + ", a.k FROM " + T.Name + " a WHERE " + W.Engine + Order,
                  Select + ", a.k FROM " + T.Name + " a WHERE " + W.Sqlite + Order};
      } else if (R < 80) {
        // k is in no unique index but this one, where k + 1000 stays apart.
        const TPiece W = Where(T.Name);
        S.Kind = TStatementKind::Change;
        S.Then = "SELECT * FROM " + T.Name;
        S.Text = {"UPDATE " + T.Name + " SET k = " + T.Name + ".k + 1000 WHERE " + W.Engine,
                  "UPDATE " + T.Name + " SET k = " + T.Name + ".k + 1000 WHERE " + W.Sqlite};
      } else {
        const TPiece W = Where(T.Name);
        S.Kind = TStatementKind::Change;
        S.Then = "SELECT * FROM " + T.Name;
        S.Text = {"DELETE FROM " + T.Name + " WHERE " + W.Engine, "DELETE FROM " + T.Name + " WHERE " + W.Sqlite};
      }
      Made.push_back(S);
    }
    (void)None;
    return Made;
  }

  // ---- foreign keys ----
  // A parent (k its primary key), a child naming it (perhaps ON DELETE and ON UPDATE
  // CASCADE), and a table naming itself, with rows; then one-row changes of parents and
  // children (a change of several rows stops part-way on the engine, where SQLite changes
  // none), reads of the child joined to its parent, reopens (no table open), and DROP TABLE
  // of the parent, which the engine refuses by design (180) while a child names it (SQLite
  // drops a parent no row names).
  std::vector<TDiffStatement> ForeignKeys(int Room) {
    const std::string N = std::to_string(++FPrivate);
    const std::string P = "fp" + N, C = "fc" + N, E = "fe" + N;
    const bool Cascade = Chance(40);
    std::vector<TDiffStatement> Made;
    auto Add = [&](const std::string& Engine, const std::string& Sqlite, const std::string& Read) {
      TDiffStatement S;
      S.Kind = TStatementKind::Change;
      S.Text = {Engine, Sqlite};
      S.Then = Read;
      Made.push_back(S);
    };
    const std::string ReadChild = "SELECT a.k, a.pk, a.w, b.k, b.v FROM " + C + " a LEFT JOIN " + P + " b ON b.k = a.pk";
    const std::string ReadSelf = "SELECT a.k, a.boss, b.k FROM " + E + " a LEFT JOIN " + E + " b ON b.k = a.boss";
    Add("CREATE TABLE " + P + " (k INTEGER NOT NULL, v INTEGER, PRIMARY KEY (k))",
        "CREATE TABLE " + P + " (k INTEGER NOT NULL, v INTEGER, UNIQUE (k))", "SELECT * FROM " + P);
    const int Parents = 2 + Pick(3);
    std::string Rows;
    for (int K = 1; K <= Parents; ++K)
      Rows += std::string(K > 1 ? "; " : "") + "INSERT INTO " + P + " (k, v) VALUES (" + std::to_string(K) + ", " + Literal(TKind::Int).Engine + ")";
    Add(Rows, Rows, "SELECT * FROM " + P);
    std::string Actions;
    if (Cascade && Chance(70)) Actions += " ON DELETE CASCADE";
    if (Cascade && Chance(50)) Actions += " ON UPDATE CASCADE";
    const bool NoList = Chance(50);
    const std::string Columns = "(k INTEGER NOT NULL, pk INTEGER, w INTEGER, ";
    const size_t ChildMade = Made.size();
    Add("CREATE TABLE " + C + " " + Columns + "PRIMARY KEY (k), FOREIGN KEY (pk) REFERENCES " + P +
            (NoList ? "" : " (k)") + Actions + ")",
        "CREATE TABLE " + C + " " + Columns + "UNIQUE (k), FOREIGN KEY (pk) REFERENCES " + P + " (k)" + Actions + ")",
        ReadChild);
    // A parent's key; now and then one no parent has.
    auto ParentKey = [&] { return std::to_string(Chance(15) ? Parents + 1 + Pick(3) : 1 + Pick(Parents)); };
    const int Children = 1 + Pick(4);
    for (int K = 1; K <= Children; ++K) {
      const std::string Named = Chance(20) ? "NULL" : ParentKey();
      const std::string Text = "INSERT INTO " + C + " (k, pk, w) VALUES (" + std::to_string(K) + ", " + Named + ", " + Literal(TKind::Int).Engine + ")";
      Add(Text, Text, ReadChild);
    }
    const bool Self = Chance(50);
    int Selves = 0;
    if (Self) {
      Add("CREATE TABLE " + E + " (k INTEGER NOT NULL, boss INTEGER, PRIMARY KEY (k), FOREIGN KEY (boss) REFERENCES " + E + " (k))",
          "CREATE TABLE " + E + " (k INTEGER NOT NULL, boss INTEGER, UNIQUE (k), FOREIGN KEY (boss) REFERENCES " + E + " (k))",
          ReadSelf);
      Selves = 2 + Pick(3);
      for (int K = 1; K <= Selves; ++K) {
        // The boss is an earlier row, none, or the row itself.
        std::string Boss = K == 1 || Chance(20) ? "NULL" : std::to_string(1 + Pick(K - 1));
        if (Chance(30)) Boss = std::to_string(K);
        const std::string Text = "INSERT INTO " + E + " (k, boss) VALUES (" + std::to_string(K) + ", " + Boss + ")";
        Add(Text, Text, ReadSelf);
      }
    }
    bool Dropped = false;
    while (static_cast<int>(Made.size()) < Room && !Dropped) {
      const int R = Pick(100);
      if (R < 20) {
        TDiffStatement S;
        S.Kind = TStatementKind::Reopen;
        S.Text = {"REOPEN", ""};
        Made.push_back(S);
      } else if (R < 35) {
        const std::string Text = "DELETE FROM " + P + " WHERE " + P + ".k = " + ParentKey();
        Add(Text, Text, ReadChild);
      } else if (R < 48) {
        // A key changed to one no parent has (or one a parent has: both refuse).
        const std::string Text = "UPDATE " + P + " SET k = " + std::to_string(Chance(80) ? 10 + Pick(90) : 1 + Pick(Parents)) +
                                 " WHERE " + P + ".k = " + ParentKey();
        Add(Text, Text, ReadChild);
      } else if (R < 58) {
        const std::string Text = "UPDATE " + C + " SET pk = " + (Chance(20) ? std::string("NULL") : ParentKey()) +
                                 " WHERE " + C + ".k = " + std::to_string(1 + Pick(Children));
        Add(Text, Text, ReadChild);
      } else if (R < 66) {
        const std::string Text = "INSERT INTO " + C + " (k, pk, w) VALUES (" + std::to_string(100 + Pick(50)) + ", " +
                                 ParentKey() + ", 0)";
        Add(Text, Text, ReadChild);
      } else if (R < 80 && Self) {
        std::string Text;
        if (Chance(50)) {
          Text = "DELETE FROM " + E + " WHERE " + E + ".k = " + std::to_string(1 + Pick(Selves));
        } else {
          const int K = 1 + Pick(Selves);
          std::string Boss = std::to_string(1 + Pick(Selves + 1));
          Text = "UPDATE " + E + " SET boss = " + Boss + " WHERE " + E + ".k = " + std::to_string(K);
        }
        Add(Text, Text, ReadSelf);
      } else if (R < 88) {
        TDiffStatement S;
        S.Text = {ReadChild, ReadChild};
        Made.push_back(S);
      } else if (R < 94) {
        // Refused by design while the child names it (SQLite drops a parent no row names).
        Add("DROP TABLE " + P, "", "SELECT * FROM " + P);
        Made.back().EngineRefusesWith = 180;
        Made.back().Needs = static_cast<int>(Made.size() - 1 - ChildMade);
      } else if (R < 97) {
        Add("DROP TABLE " + C, "DROP TABLE " + C, "SELECT * FROM " + P);
        Add("DROP TABLE " + P, "DROP TABLE " + P, "SELECT * FROM " + P);
        Dropped = true;
      }
    }
    return Made;
  }

  // ---- formulas holding sub-queries ----
  // A calculated column, a DEFAULT or a CHECK holding a sub-query condition anywhere (CASE,
  // IN, EXISTS, ANY/ALL, arithmetic), in CREATE TABLE of a new table or ALTER TABLE ADD of
  // one of the script's: refused by design as a sub-query directly in SET or DEFAULT is (56).
  // SQLite refuses them too (nothing is made); its text of the ALTER does nothing.
  TDiffStatement FormulaWithSubQuery() {
    TTable New;
    New.Name = "tf" + std::to_string(++FPrivate);
    New.Columns.push_back(OrdinaryColumn("k", TKind::Int, "INTEGER", "INTEGER", true));
    New.Columns.push_back(OrdinaryColumn("n", TKind::Int, "INTEGER", "INTEGER", false));
    const bool Altered = Chance(40);
    TTable& Target = Altered ? FTables[static_cast<size_t>(Pick(static_cast<int>(FTables.size())))] : New;
    TScope Bare;
    Bare.Tables.push_back({"", &Target, false});
    const TScope None;
    const int R = Pick(5);
    const TPiece When = SubQueryCondition(R == 2 ? None : Bare);
    const TPiece Case = Wrap("CASE WHEN ", When, " THEN 1 ELSE 0 END");
    std::string Engine, Sqlite;
    if (R == 0 || R == 1) {
      // Calculated: the CASE, or a sum holding it.
      const TPiece V = R == 0 ? Case : Wrap("k + ", Case, "");
      Engine = "v INTEGER SET " + V.Engine;
      Sqlite = "v INTEGER GENERATED ALWAYS AS (" + V.Sqlite + ") STORED";
    } else if (R == 2) {
      Engine = "v INTEGER DEFAULT " + Case.Engine;
      Sqlite = "v INTEGER DEFAULT (" + Case.Sqlite + ")";
    } else {
      const TPiece Check = R == 3 ? When : Wrap("", Case, " = 1");
      Engine = "CHECK (" + Check.Engine + ")";
      Sqlite = "CHECK (" + Check.Sqlite + ")";
    }
    TDiffStatement S;
    S.Kind = TStatementKind::Change;
    S.EngineRefusesWith = 56;
    S.Then = "SELECT * FROM " + Target.Name;
    if (Altered) {
      S.Text = {"ALTER TABLE " + Target.Name + " ADD " + Engine, ""};
    } else {
      S.Text = {"CREATE TABLE " + New.Name + " (k INTEGER NOT NULL, n INTEGER, " + Engine + ")",
                "CREATE TABLE " + New.Name + " (k INTEGER NOT NULL, n INTEGER, " + Sqlite + ")"};
    }
    return S;
  }

  std::mt19937_64 FRandom;
  TKnownFaults FFaults;
  bool FWide = false;     // this script's FLOAT and BIGINT columns hold wide values
  bool FMayFail = false;  // the statement being built holds arithmetic that may fail (MayFailByArithmetic)
  bool FInQuery = false;     // the statement being built is a query
  int FRefusedByDesign = 0;  // the statement being built is one the engine refuses by design (EngineRefusesWith)
  std::vector<TTable> FTables;
  int FAliases = 0;
  int FNames = 0;  // indexes and checks named so far
  const TTable* FUpdated = nullptr;  // the table of the UPDATE being generated
  const TTable* FAvoid = nullptr;    // the table sub-queries do not read (SubQueryTable)
  std::vector<const TTable*> FSubQueryTables;
  int FPrivate = 0;
  bool FAggregateForm = false;  // the query being built is grouped or of aggregates alone, with a HAVING  // tables a form keeps to itself (known rows, foreign keys, refused formulas)
};

}  // namespace

TDiffScript GenerateScript(uint64_t Seed, const TKnownFaults& Faults, int StatementCount) {
  TGenerator G(Seed, Faults);
  TDiffScript S = G.Script(StatementCount);
  S.Seed = Seed;
  return S;
}

}  // namespace doz::sqldiff
