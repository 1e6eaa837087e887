// DataModule: TDataModule2, the application's one data module. Owns the database component on
// the working directory, one table component and one data source per table of the schema (in
// the main window's opening order), and carries the table-level rules: delete confirmations,
// the windows' veto flags, the count labels of the list and delete windows, and the filter that
// ties invoice items and their film links to the current invoice.
#pragma once
#include <vector>

#include "components/DozDatabase.h"
#include "components/DozTable.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Forms.h"

namespace appbase {
using rtl::String;

// The count of records that pass the dataset's filter: RecordCount, or a walk over the records
// (scroll events and controls held back, position kept) when the dataset cannot tell (-1).
int PassingCount(data::TDataSet& dataSet);

// The name as a quoted text of a filter: single quotes, every inner quote doubled.
String QuotedFilterText(const String& text);

inline constexpr char16_t SConfirmDelete[] = u"Biztosan törölhető ?";
inline constexpr char16_t SConfirmDeleteCaption[] = u"Törlés jóváhagyás:";

#define SHELL_DATA_MODULE_TABLES(X)                                                                     \
  X(tbl_F_Data, dsr_F_data) X(tbl_F_data_tmp, dsr_Fdata_tmp) X(tbl_Cimtar, dsr_Cimtar)                 \
  X(tbl_Cimtar_tmp, dsr_Cimtar_tmp) X(tbl_Extr_torzs, dsr_Extr_torzs) X(tbl_Hangf_torzs, dsr_Hangf_torzs) \
  X(tbl_Irsz, dsr_Irsz) X(tbl_Kiad_torzs, dsr_Kiad_torzs) X(tbl_Kiad_torzs_tmp, dsr_Kiad_torzs_tmp)       \
  X(tbl_KOA_data, dsr_KOA_data) X(tbl_Szerepl_torzs_tmp, dsr_Szerepl_torzs_tmp)                          \
  X(tbl_Zenesz_torzs, dsr_Zenesz_torzs) X(tbl_KOA_data_tmp, dsr_KOA_data_tmp)                            \
  X(tbl_KOSZ_torzs_tmp, dsr_KOSZ_torzs_tmp) X(tbl_KOSZ_torzs, dsr_KOSZ_torzs)                            \
  X(tbl_MEDIA_torzs, dsr_MEDIA_torzs) X(tbl_MKIAD_torzs, dsr_MKIAD_torzs)                                \
  X(tbl_MKIAD_torzs_tmp, dsr_MKIAD_torzs_tmp) X(tbl_PROD_torzs, dsr_PROD_torzs)                          \
  X(tbl_PROD_torzs_tmp, dsr_PROD_torsz_tmp) X(tbl_RENDEZ_torzs, dsr_RENDEZ_torzs)                        \
  X(tbl_RENDEZ_torzs_tmp, dsr_RENDEZ_torzs_tmp) X(tbl_T_torzs, dsr_T_torzs)                              \
  X(tbl_Zenesz_torzs_tmp, dsr_Zenesz_torzs_tmp) X(tbl_S_Naplo, dsr_S_Naplo) X(tbl_STAT_tmp, dsr_Stat_tmp) \
  X(tbl_SZALL_tmp, dsr_SZALL_tmp) X(tbl_SZALL_torzs, dsr_SZALL_torzs) X(tbl_Szamla, dsr_Szamla)           \
  X(tbl_Szamla_tet, dsr_Szamla_tet) X(tbl_Szamla_tet_ftars, dsr_Szamla_tet_ftars)                        \
  X(tbl_Szamla_tet_ftars_tmp, dsr_Szamla_tet_ftars_tmp) X(tbl_Szamla_tet_tmp, dsr_Szamla_tet_tmp)         \
  X(tbl_Szerepl_torzs, dsr_Szerepl_torzs) X(tbl_Videof_torzs, dsr_Videof_torzs)

class TDataModule2 : public ui::TDataModule {
 public:
  explicit TDataModule2(rtl::TComponent* owner);
  ~TDataModule2() override;

  components::TDozDatabase* DozDatabase1;
#define SHELL_DECLARE_TABLE(table, source) \
  components::TDozTable* table;            \
  data::TDataSource* source;
  SHELL_DATA_MODULE_TABLES(SHELL_DECLARE_TABLE)
#undef SHELL_DECLARE_TABLE

  // Switch off the film and lending delete rules' own question (the main window sets it).
  bool v_sez = false;
  // True while the invoice lists with items and film links are previewed.
  bool v_qr150 = false;

  // What the main window's first show does: an empty directory gets the new database (a partial
  // one is reported, Schema.h), then every table opens in order.
  void OpenTables();

  // The 35 table components in the main window's opening and closing order.
  const std::vector<components::TDozTable*>& Tables() const { return FTables; }

  // ---- event handlers ----
  void DataModuleCreate(rtl::TComponent* sender);
  void PlainBeforeDelete(data::TDataSet* dataSet);  // the simple lists, registries, address book
  void tbl_F_dataBeforeDelete(data::TDataSet* dataSet);
  void tbl_F_dataBeforePost(data::TDataSet* dataSet);
  void tbl_KOA_dataBeforeDelete(data::TDataSet* dataSet);
  void tbl_SzamlaAfterScroll(data::TDataSet* dataSet);
  // Filters the invoice items and their film links to the current invoice (its supplier and
  // number, quoted).
  void SelectInvoiceItems();
  // Writes the table's passing count into Label2 of the window of class `windowClass`.
  void WriteCountLabel(data::TDataSet* dataSet, const String& windowClass);

 private:
  void WireEvents();
  std::vector<components::TDozTable*> FTables;
};

extern TDataModule2* DataModule2;

}  // namespace appbase
