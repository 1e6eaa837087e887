// ExportWindows: the twelve export windows TForm59 to TForm70. Each writes the records of one
// table of the data module, in its current order and under its current filter, to a file the
// user names: a CSV export file or a text export file (ExportFormats). All are built on
// TExportForm, which keeps the window's whole working state in its labels (filter state, record
// count, file name, file type, records written, percentage done), asks before it overwrites a
// file and shows a failed write in the application's error box. TForm59 to TForm69 are one
// layout each over TTableExportForm; TForm70 writes the invoices, as CSV with two further files
// for the items and their film links, or as a column report with one section per invoice.
#pragma once
#include <functional>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/base/WindowParts.h"
#include "app/export/ExportFormats.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"

namespace components {
class TDozTable;
}

namespace exporting {
using rtl::String;

// Part of the interface: the label texts the run reads its state from (and SNotGiven).
using appbase::SNotGiven;
inline constexpr char16_t SFilterOn[] = u"Bekapcsolva.";
inline constexpr char16_t SFilterOff[] = u"Kikapcsolva.";
inline constexpr char16_t SCsvType[] = u"CSV állomány.";
inline constexpr char16_t STextType[] = u"TEXT állomány.";
inline constexpr char16_t SOverwriteQuestion[] = u"A megadott állománynév már létezik !  Felülírható?";
inline constexpr char16_t SOverwriteCaption[] = u"Felülírás:";

// The template of the export windows.
class TExportForm : public appbase::TAppForm {
 public:
  ui::TGroupBox* GroupBox1;  // " Végrehajthatóság "
  ui::TGroupBox* GroupBox2;  // " Létrehozandó állomány "
  ui::TGroupBox* GroupBox3;  // " Eljárás "
  ui::TLabel* Label1;        // "Szűrő állapot:"
  ui::TLabel* Label2;        // "Exportálható rekordok száma:"
  ui::TLabel* Label3;        // filter state (TForm70: record count)
  ui::TLabel* Label4;        // record count (TForm70: filter state)
  ui::TLabel* Label5;        // "Név:"
  ui::TLabel* Label6;        // "Típus:"
  ui::TLabel* Label7;        // file type (TForm70: file name)
  ui::TLabel* Label8;        // file name (TForm70: file type)
  ui::TLabel* Label9;        // "Exportált rekordok száma:"
  ui::TLabel* Label10;       // records written
  ui::TLabel* Label11;       // "Elkészült:"
  ui::TLabel* Label12;       // percentage done
  ui::TSpeedButton* SpeedButton1;
  ui::TSaveDialog* SaveDialog1;
  ui::TProgressBar* ProgressBar1;
  ui::TBitBtn* BitBtn2;  // "Indul"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  // The labels by their role (which label holds which differs in TForm70).
  ui::TLabel& FilterStateLabel() const { return *FFilterState; }
  ui::TLabel& RecordCountLabel() const { return *FRecordCount; }
  ui::TLabel& FileNameLabel() const { return *FFileName; }
  ui::TLabel& FileTypeLabel() const { return *FFileType; }

  // ---- event handlers ----
  virtual void FormShow(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

  // ---- the writers (called by the run only) ----
  virtual void WriteCsv() = 0;
  virtual void WriteText() = 0;

 protected:
  // `labelsSwapped`: the filter-state and record-count labels, and the file-name and file-type
  // labels, trade places (TForm70).
  TExportForm(rtl::TComponent* owner, const String& className, const String& caption, bool labelsSwapped);
  // The table the window exports and counts.
  virtual data::TDataSet& ExportedSet() = 0;

  // The filter-state and record-count labels from `set`; answers the count (records passing
  // the filter, never -1).
  int ShowSetState(data::TDataSet& set);
  // False when `fileName` exists and the user refuses to overwrite it.
  bool MayWrite(const String& fileName);
  // Writes `header` (when not empty) and the block of every record of `set` into the file,
  // counting on the labels and the bar against `total`. An empty `set` with `fullWhenEmpty`
  // shows "100 %" and a full bar.
  void WriteRecords(TExportFile& file, data::TDataSet& set, int total, const String& header,
                    const std::function<std::vector<String>()>& block, bool fullWhenEmpty = false);
  // The bar's range and the counters at the start of a count against `total`.
  void StartCount(int total);
  // The counters after `count` of `total` records.
  void ShowCount(int count, int total);

 private:
  ui::TLabel* FFilterState;
  ui::TLabel* FRecordCount;
  ui::TLabel* FFileName;
  ui::TLabel* FFileType;
};

// One column of a CSV line: a field as text or as a whole number.
struct TCsvColumn {
  const char16_t* Field;
  bool AsInteger = false;
};

// One line of a text block: the label and what follows it.
enum class TTextValue { Field, Address, Memo };
struct TTextLine {
  const char16_t* Label;
  const char16_t* Field = nullptr;  // the field, or the memo field
  TTextValue Value = TTextValue::Field;
};

// What one of TForm59 to TForm69 writes.
struct TExportLayout {
  const char16_t* ClassName;
  const char16_t* Caption;
  data::TDataSource* (*Source)();  // the data module's data source of the table
  const char16_t* CsvHeader;
  std::vector<TCsvColumn> CsvColumns;
  std::vector<TTextLine> TextLines;
  int MemoWidth = 0;  // pixels of the hidden memo box; 0: no memo
  bool MemoScrollBar = false;
};

// An export window whose CSV line and text block follow its layout.
class TTableExportForm : public TExportForm {
 public:
  ui::TDBMemo* DBMemo1 = nullptr;  // hidden, only with a memo: the width at which the memo wraps

  void WriteCsv() override;
  void WriteText() override;
  const TExportLayout& Layout() const { return FLayout; }

 protected:
  TTableExportForm(rtl::TComponent* owner, const TExportLayout& layout);
  data::TDataSet& ExportedSet() override;
  // The text block of the current record.
  virtual std::vector<String> TextBlock();

 private:
  const TExportLayout& FLayout;
};

// The registries.
class TForm59 : public TTableExportForm {  // producers
 public:
  explicit TForm59(rtl::TComponent* owner);
};
class TForm60 : public TTableExportForm {  // directors
 public:
  explicit TForm60(rtl::TComponent* owner);
};
class TForm61 : public TTableExportForm {  // cast members
 public:
  explicit TForm61(rtl::TComponent* owner);
};
class TForm62 : public TTableExportForm {  // composers
 public:
  explicit TForm62(rtl::TComponent* owner);
};
class TForm63 : public TTableExportForm {  // publishers
 public:
  explicit TForm63(rtl::TComponent* owner);
};
class TForm64 : public TTableExportForm {  // Hungarian publishers
 public:
  explicit TForm64(rtl::TComponent* owner);
};
class TForm65 : public TTableExportForm {  // persons
 public:
  explicit TForm65(rtl::TComponent* owner);
};
class TForm66 : public TTableExportForm {  // suppliers
 public:
  explicit TForm66(rtl::TComponent* owner);
};
// Lendings and the address book.
class TForm67 : public TTableExportForm {
 public:
  explicit TForm67(rtl::TComponent* owner);
};
class TForm68 : public TTableExportForm {
 public:
  explicit TForm68(rtl::TComponent* owner);
};
// The films: the text block is the film's record card.
class TForm69 : public TTableExportForm {
 public:
  explicit TForm69(rtl::TComponent* owner);

 protected:
  std::vector<String> TextBlock() override;
};

// The invoices with their items and film links.
class TForm70 : public TExportForm {
 public:
  explicit TForm70(rtl::TComponent* owner);
  ~TForm70() override;

  void FormShow(rtl::TComponent* sender) override;
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void WriteCsv() override;
  void WriteText() override;

 protected:
  data::TDataSet& ExportedSet() override;

 private:
  struct TKeptFilter {
    String Text;
    bool On = false;
  };
  class TInvoiceKeyFilterOff;
  // The items or links step of a CSV run into the file the file-name label names now; false
  // when the user refused to overwrite it.
  bool WriteDetailCsv(components::TDozTable& table, const String& header,
                      const std::vector<TCsvColumn>& columns);
  void RestoreKeptFilters();
  TKeptFilter FItems, FLinks;  // kept from the showing to the closing
};

// Whether `filter` selects one invoice's rows by its key ("SZALL='...' and SZLASZ='...'").
bool IsInvoiceKeyFilter(const String& filter);

}  // namespace exporting
