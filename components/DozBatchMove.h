// DozBatchMove: TDozBatchMove, which moves records in bulk between an engine dataset and another
// dataset of the framework, record by record, by one of five modes (append, update, append or
// update, copy into a new table, delete matches), with an optional column mapping and a filter
// on the source. The source's own filter is restored in every case.
//
// Without DataSet, a move transfers a file (dBase, delimited text, XML data packet, engine table)
// through the engine's import and export functions over the external tables of
// components/external, which the program's engine start installs; their progress reaches
// OnProgress as a percentage rounded half to even.
#pragma once
#include <cstdint>

#include "components/DozDataSet.h"
#include "components/DozDataTypes.h"
#include "engine/session/DozInterfaceTransfer.h"
#include "platform/runtime/StringList.h"

namespace components {

class TDozTable;

enum TBatchMoveDirection { bmdImport, bmdExport };
// The modes are the engine's transfer modes.
using doz::TDozBatchMode;
using enum doz::TDozBatchMode;
enum TDozAdlBatchMode { tamIndication, tamRecordId };

using TBatchMoveProgressEvent = std::function<void(rtl::TComponent* sender, uint8_t percent, bool& stop)>;

class TDozBatchMove : public rtl::TComponent {
 public:
  explicit TDozBatchMove(rtl::TComponent* owner = nullptr);
  ~TDozBatchMove() override;

  // ---- the two sides ----
  TDozDataSet* DozDataSet() const { return FDozDataSet; }
  void SetDozDataSet(TDozDataSet* value);
  data::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(data::TDataSet* value);
  String FileName;
  TDozTableFormat FileType = tffSDF;
  TDozCharSet CharSet = tcsAnsi;
  char Quote = '"';
  char Separator = ',';
  bool ColumnNames = false;

  // ---- how ----
  TBatchMoveDirection Direction = bmdImport;
  TDozBatchMode Mode = tbmAppend;
  TDozAdlBatchMode AdlBatchMode = tamRecordId;
  bool RecalcAutoInc = true;
  String Filter;
  // Lines "target=source". Between datasets a name or "$" and a 1-based position on either
  // side; for a file import the target is a column name or "$" and its number, the source "$"
  // and the file's 1-based column.
  rtl::TStringList& Mappings() { return FMappings; }
  void SetMappings(const rtl::TStringList& value) { FMappings.Assign(value); }
  TBatchMoveProgressEvent OnProgress;

  // ---- running ----
  void Execute();
  int32_t MovedCount() const { return FMovedCount; }
  int32_t ProblemCount() const { return FProblemCount; }

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  void MoveDataSets();
  void TransferFile();
  // The engine's column list of a file import: per column of the table, its file column or 0.
  doz::TColumnList ImportColumns();
  void CreateTargetTable(TDozTable& target, data::TDataSet& source);
  // One entry per target field: the source field's position + 1, 0 = not written.
  std::vector<int> ColumnMap(data::TDataSet& source, data::TDataSet& target);
  data::Variant SourceValue(data::TField* field);
  void WriteTarget(data::TField* field, const data::Variant& value);
  bool Progress(uint8_t percent);

  TDozDataSet* FDozDataSet = nullptr;  // not owned
  data::TDataSet* FDataSet = nullptr;  // not owned
  rtl::TStringList FMappings;
  int32_t FMovedCount = 0;
  int32_t FProblemCount = 0;
};

// An engine name for a table of level 3 or below: a first character that is no letter becomes
// "A", later blanks "_", other characters but letters, digits, "-" and "_" are dropped.
String ValidLowLevelFieldName(const String& name);

}  // namespace components
