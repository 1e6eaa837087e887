// InvoiceStore: writing an invoice put together in the working tables (Szamla_Tet_Tmp,
// Szamla_Tet_Ftars_Tmp) into the stored tables, as a new invoice or in place of an old one,
// in one transaction of the database component; and deleting a stored invoice, also in one.
#pragma once
#include <optional>

#include "app/lending/InvoiceItems.h"

namespace lending {
using rtl::String;

// An invoice's identity: the supplier and the invoice number.
struct TInvoiceKey {
  String Supplier, Number;
  bool operator==(const TInvoiceKey&) const = default;
};

// The text "SZALL='...' and SZLASZ='...'" selecting one invoice's rows (part of the interface).
String InvoiceKeyFilter(const TInvoiceKey& key);

// The header as the entry windows hold it; an empty date is the blank mask text.
struct TInvoiceHeader {
  TInvoiceKey Key;
  String TaxNumber, BankAccount, PostalCode, Town, Street, HouseNumber;  // ADOSZ .. HAZSZ
  String InvoiceDate, PerformanceDate, PaymentDeadline;                    // SZLAKELET, TKELET, FIZHI
  String PaymentMethod, OrderNumber, DeliveryNote, TraderId;               // FIZMOD .. KERESKAZ
};

enum class TStoreResult { Stored, KeyExists };

// Writes the header with the working items' totals, every working item and every working link
// under the header's key, in one transaction: with `replaces`, the invoice of that key is
// deleted first. A key already held by another invoice is refused before anything is written.
// The working tables are emptied in the same transaction; any error rolls everything back
// (the working tables stay filled) and passes on. The three stored tables' filters and the
// working tables' filters are off afterwards.
TStoreResult StoreInvoice(const TInvoiceHeader& header, const std::optional<TInvoiceKey>& replaces);

// Deletes the current invoice of tbl_Szamla with its items and links (found by its key) in one
// transaction; any error rolls all of it back and passes on. The item and link tables' filters
// are off afterwards.
void DeleteCurrentInvoice();

// Whether an invoice of that key is stored.
bool InvoiceExists(const TInvoiceKey& key);

// Deletes every row of `table` that passes `filter`; the table's filter is off afterwards.
void DeleteWhere(components::TDozTable& table, const String& filter);

// Empties a working table (closed, emptied, opened again) and switches its filter off.
void EmptyWorkingTable(components::TDozTable& table);

}  // namespace lending
