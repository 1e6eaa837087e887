// DozExternalTable: the record-by-record partner of the flat interface's import and export
// (DozTableExportTo..., DozTableImportFrom...). An external table offers one string-based view of
// an outside file or of another engine table: columns (name, engine column-type code, width) and
// one current row whose fields are read and written as text.
//
// The engine only declares what its import and export call; the data-access components implement
// the four kinds (engine table, delimited text, dBase, XML data packet) and install a factory at
// start-up with SetExternalTableFactory. Without a factory, or without the kind asked for, the
// import and export fail as if the file could not be opened.
//
// How the engine uses a table:
//   export: set TableName, Writing = true, AddColumn per exported field (text and XML; the engine
//           table and dBase kinds take their columns from the factory's arguments), Open, then per
//           record Append, SetFieldString per column, Post, and Flush after every 100th row; Close.
//   import: set TableName, Writing = false, Open, Size for progress, First, and while !Eof():
//           ColumnCount, GetFieldString per mapped column, Position for progress, Next; Close.
// Column and field indexes count from 0. Failures raise exceptions: ETable with an engine error
// code where the kind has one, any other Exception otherwise; the engine closes the table on
// every path (Close must be safe after a failed Open).
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace doz {

using rtl::String;

class TDozCatalog;
class TDozColumnDef;
class TDozRelation;
class TdwFileSystem;

// The character set of a text or dBase file. Part of the flat interface (its values travel as
// numbers).
enum TDozCharSet : uint8_t { tcsAnsi = 0, tcsOem = 1 };

// The error of an external table: a message and a 16-bit code (an engine error number, or 0).
class ETable : public rtl::Exception {
 public:
  ETable(const String& Message, int16_t ErrorCode) : rtl::Exception(Message), FErrorCode(ErrorCode) {}
  static ETable CreateFmt(const String& Format, int16_t ErrorCode, std::initializer_list<rtl::FormatArg> Args) {
    return ETable(rtl::Format(Format, Args), ErrorCode);
  }
  int16_t ErrorCode() const { return FErrorCode; }

 private:
  int16_t FErrorCode = 0;
};

class TExternalTable {
 public:
  virtual ~TExternalTable() = default;

  // ---- naming and mode
  // Stores the file or table name; a kind may adjust it (a default extension) when opening.
  virtual void SetTableName(const String& Value) { FTableName = Value; }
  const String& TableName() const { return FTableName; }
  bool Writing = false;  // true: Open creates the target for an export; false: opens for reading

  // ---- columns
  virtual int ColumnCount() const = 0;
  virtual String GetColumnName(int Index) const = 0;
  virtual int16_t GetColumnType(int Index) const = 0;  // an engine column-type code
  virtual int32_t GetColumnWidth(int Index) const = 0;
  // Declares a column of an export target before Open (text and XML kinds; others ignore it).
  virtual void AddColumn(const String& Name, int16_t ColumnType, int32_t Width) = 0;

  // ---- progress: a size and a position in any unit, position <= size
  virtual int64_t Size() = 0;
  virtual int64_t Position() = 0;

  // ---- the current row
  virtual String GetFieldString(int Index) = 0;
  // GetFieldString into Text, whose memory serves again: an import reads every field of every
  // row through it.
  virtual void ReadFieldString(int Index, String& Text) { Text = GetFieldString(Index); }
  // A field without a value is written as the empty text.
  virtual void SetFieldString(int Index, const String& Text) = 0;

  // ---- opening, walking, writing
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() = 0;
  virtual void Append() = 0;  // a new empty row (ETable when not writing)
  virtual void Post() = 0;    // writes the row
  virtual void Flush() = 0;

 protected:
  String FTableName;
};

// How the import and export get their external tables. Each member may be empty (that kind is
// not available); the table it returns is unnamed and not open.
struct TExternalTableFactory {
  // Another engine table in Catalog. For an export, Open creates it with TableLevel and
  // ColumnDefs (copies of the source's columns without their calculations, handed over); for an
  // import both are 0 and empty and Open opens the existing table.
  std::function<std::unique_ptr<TExternalTable>(
      TDozCatalog& Catalog, int16_t TableLevel, std::vector<std::unique_ptr<TDozColumnDef>> ColumnDefs)>
      DozTable;
  // A delimited text file.
  std::function<std::unique_ptr<TExternalTable>(char Quote, char Separator, bool ColumnRow,
                                                TDozCharSet CharSet)>
      PlainText;
  // A dBase file on FileSystem. For an export StructureFrom is the source relation whose first
  // ColumnCount columns give the file's fields; for an import it is null.
  std::function<std::unique_ptr<TExternalTable>(TdwFileSystem& FileSystem, TDozCharSet CharSet,
                                                const TDozRelation* StructureFrom, int32_t ColumnCount)>
      DBase;
  // An XML data packet (export only).
  std::function<std::unique_ptr<TExternalTable>()> Xml;
};

// Installs the process's factory (replacing the previous one); an empty factory removes it.
void SetExternalTableFactory(TExternalTableFactory Factory);
const TExternalTableFactory& ExternalTableFactory();

}  // namespace doz
