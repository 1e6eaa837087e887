// InvoiceStore: storing and deleting invoices.
#include "app/lending/InvoiceStore.h"

#include "app/base/DataModule.h"
#include "app/lending/OneTransaction.h"

namespace lending {
using appbase::DataModule2;
using components::TDozTable;

// Moves a finished invoice from the working tables into the three stored tables, or removes a
// stored one. Supplier and number together form the key that ties header, items and links, and the
// filter text built here selects one invoice's rows in whichever of those tables it is set on.
// StoreInvoice checks the key first, then deletes the replaced invoice, writes the new rows and
// empties the working tables inside one transaction, so these steps succeed or fail together.
String InvoiceKeyFilter(const TInvoiceKey& key) {
  return u"SZALL=" + appbase::QuotedFilterText(key.Supplier) + u" and SZLASZ=" + appbase::QuotedFilterText(key.Number);
}

// Looks through a table object of its own, so the filter and the current row of the shared
// tbl_Szamla, which grids display, stay as they are.
bool InvoiceExists(const TInvoiceKey& key) {
  TDozTable probe;
  probe.Assign(*DataModule2->tbl_Szamla);
  probe.SetFilterText(InvoiceKeyFilter(key));
  probe.SetFiltered(true);
  probe.Open();
  return !probe.Eof();
}

// Goes back to the first passing row after each deletion instead of stepping on with Next, since a
// deletion already changes which row is current. With no passing row nothing is deleted.
void DeleteWhere(TDozTable& table, const String& filter) {
  table.SetFilterText(filter);
  table.SetFiltered(true);
  while (table.First(), !table.Eof()) table.Delete();
  table.SetFiltered(false);
}

void EmptyWorkingTable(TDozTable& table) {
  table.SetFiltered(false);
  table.Close();
  table.EmptyTable();
  table.Open();
}

namespace {

void WriteInvoice(const TInvoiceHeader& header) {
  TDozTable& invoices = *DataModule2->tbl_Szamla;
  TDozTable& items = *DataModule2->tbl_Szamla_tet;
  TDozTable& links = *DataModule2->tbl_Szamla_tet_ftars;
  TDozTable& workItems = *DataModule2->tbl_Szamla_tet_tmp;
  TDozTable& workLinks = *DataModule2->tbl_Szamla_tet_ftars_tmp;
  for (TDozTable* t : {&invoices, &items, &links}) t->SetFiltered(false);
  // The stored sums come from the working rows, not from the labels of the entry window.
  const TInvoiceTotals totals = SumItems(workItems);
  invoices.Append();
  const std::pair<const char16_t*, const String*> texts[] = {
      {u"SZALL", &header.Key.Supplier},      {u"ADOSZ", &header.TaxNumber},      {u"BANKSZLA", &header.BankAccount},
      {u"IRSZ", &header.PostalCode},          {u"TELEP", &header.Town},            {u"UTCA", &header.Street},
      {u"HAZSZ", &header.HouseNumber},        {u"SZLASZ", &header.Key.Number},     {u"SZLAKELET", &header.InvoiceDate},
      {u"TKELET", &header.PerformanceDate},   {u"FIZHI", &header.PaymentDeadline}, {u"FIZMOD", &header.PaymentMethod},
      {u"RENDSZAM", &header.OrderNumber},     {u"SZLEVSZ", &header.DeliveryNote},  {u"KERESKAZ", &header.TraderId}};
  for (const auto& [field, value] : texts) invoices.FieldByName(field)->SetAsString(*value);
  invoices.FieldByName(u"SUMNETT")->SetAsInteger(static_cast<int32_t>(totals.Net));
  invoices.FieldByName(u"SUMAFA")->SetAsInteger(static_cast<int32_t>(totals.Vat));
  invoices.FieldByName(u"SUMBR")->SetAsInteger(static_cast<int32_t>(totals.Gross));
  invoices.Post();
  // The key is taken from the header and not from the working row: an item saved before the
  // supplier or the number was changed still lands under the final key.
  auto copy = [&](TDozTable& from, TDozTable& to, std::initializer_list<const char16_t*> fields) {
    // The linking window leaves its table filtered to one item; with that filter on, the other
    // items' links would not be copied.
    from.SetFiltered(false);
    for (from.First(); !from.Eof(); from.Next()) {
      to.Append();
      to.FieldByName(u"SZALL")->SetAsString(header.Key.Supplier);
      to.FieldByName(u"SZLASZ")->SetAsString(header.Key.Number);
      for (const char16_t* f : fields) to.FieldByName(f)->SetAsString(from.FieldByName(f)->AsString());
      to.Post();
    }
  };
  copy(workItems, items,
       {u"TETSZ", u"CIKKSZ", u"MEGNEV", u"MENNY", u"EGYSAR", u"NETTAR", u"AFASZ", u"AFA", u"BRAR", u"MEGJ"});
  copy(workLinks, links, {u"TETSZ", u"TFILM"});
}

}  // namespace

TStoreResult StoreInvoice(const TInvoiceHeader& header, const std::optional<TInvoiceKey>& replaces) {
  // An unchanged key is found in the table because the replaced invoice itself holds it, so it is
  // not checked. Replacing number 12 by 13 does check 13.
  if ((!replaces || *replaces != header.Key) && InvoiceExists(header.Key)) return TStoreResult::KeyExists;
  TDozTable* const stored[] = {DataModule2->tbl_Szamla, DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars};
  TDozTable* const working[] = {DataModule2->tbl_Szamla_tet_tmp, DataModule2->tbl_Szamla_tet_ftars_tmp};
  InOneTransaction({stored[0], stored[1], stored[2], working[0], working[1]}, [&] {
    if (replaces) {
      // The old key selects the rows to delete; the new rows are written under the header's key,
      // which may differ.
      const String filter = InvoiceKeyFilter(*replaces);
      for (TDozTable* t : stored) DeleteWhere(*t, filter);
    }
    WriteInvoice(header);
    // Emptied with the store, so that no crash leaves the stored rows for the next entry.
    for (TDozTable* t : working) {
      t->SetFiltered(false);
      while (t->First(), !t->Eof()) t->Delete();
    }
  });
  return TStoreResult::Stored;
}

void DeleteCurrentInvoice() {
  TDozTable& invoices = *DataModule2->tbl_Szamla;
  // Built before the deletion, after which the current row is no longer this invoice.
  const String filter =
      InvoiceKeyFilter({invoices.FieldByName(u"SZALL")->AsString(), invoices.FieldByName(u"SZLASZ")->AsString()});
  InOneTransaction({&invoices, DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars}, [&] {
    invoices.Delete();
    DeleteWhere(*DataModule2->tbl_Szamla_tet, filter);
    DeleteWhere(*DataModule2->tbl_Szamla_tet_ftars, filter);
  });
}

}  // namespace lending
