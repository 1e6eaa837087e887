// InvoiceItems: what the invoice entry and modification windows share of an invoice's items:
// the item arithmetic (net price from quantity and unit price, the VAT triple completed from
// the net price), the running totals over the working item table, and the deletion of a
// working item with the renumbering of the items after it and of their film links.
#pragma once
#include <cstdint>
#include <optional>

#include "components/DozTable.h"

namespace lending {

// The numeric entries of one item; an empty entry has no value.
struct TItemAmounts {
  std::optional<int64_t> Quantity, UnitPrice, Net, Rate, Vat, Gross;
};

// Completes the item in place: NETTAR := MENNY x EGYSAR when both are given; then, with a net
// price, AFA and BRAR from the rate, else the rate and BRAR from AFA, else the rate and AFA
// from BRAR. Rounding is to the nearest, halves to even, in long double with the rate / 100
// formed first (325 at 18 % gives 59). A zero net price derives nothing from AFA or BRAR.
void CompleteItem(TItemAmounts& item);

struct TInvoiceTotals {
  int64_t Net = 0, Vat = 0, Gross = 0;
};
// The sums of NETTAR, AFA and BRAR over every row of `items` (its filter switched off first).
TInvoiceTotals SumItems(components::TDozTable& items);

// Deletes the item numbered `number` of `items` and its links of `links`, then numbers the
// remaining items 1..n in their order, their links following them (through TETSZ + 9000 so
// that a link never meets its new number before its item does). Both tables' filters are off
// afterwards.
void DeleteItem(components::TDozTable& items, components::TDozTable& links, int number);

}  // namespace lending
