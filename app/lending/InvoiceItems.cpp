// InvoiceItems: the item arithmetic, totals and renumbering of the invoice windows.
#include "app/lending/InvoiceItems.h"

#include <vector>

#include "platform/runtime/Format.h"
#include "platform/runtime/RtlMath.h"

namespace lending {

void CompleteItem(TItemAmounts& item) {
  if (item.Quantity && item.UnitPrice) item.Net = *item.Quantity * *item.UnitPrice;
  if (!item.Net) return;
  const int64_t net = *item.Net;
  if (item.Rate) {
    const long double share = static_cast<long double>(*item.Rate) / 100.0L;
    item.Vat = rtl::Round(static_cast<long double>(net) * share);
    item.Gross = net + *item.Vat;
  } else if (net == 0) {
    return;  // nothing to divide by
  } else if (item.Vat) {
    item.Rate = rtl::Round(static_cast<long double>(*item.Vat * 100) / static_cast<long double>(net));
    item.Gross = net + *item.Vat;
  } else if (item.Gross) {
    item.Rate = rtl::Round(static_cast<long double>((*item.Gross - net) * 100) / static_cast<long double>(net));
    item.Vat = *item.Gross - net;
  }
}

TInvoiceTotals SumItems(components::TDozTable& items) {
  items.SetFiltered(false);
  TInvoiceTotals totals;
  for (items.First(); !items.Eof(); items.Next()) {
    totals.Net += items.FieldByName(u"NETTAR")->AsInteger();
    totals.Vat += items.FieldByName(u"AFA")->AsInteger();
    totals.Gross += items.FieldByName(u"BRAR")->AsInteger();
  }
  return totals;
}

namespace {
constexpr int kRenumberOffset = 9000;

// Sets TETSZ of every row of item `from` to `to`.
void MoveLinks(components::TDozTable& links, int from, int to) {  // links or items
  if (from == to) return;  // the rows would never leave the filter
  links.SetFilterText(u"TETSZ=" + rtl::IntToStr(from));
  links.SetFiltered(true);
  // A changed row leaves the filter; the next passing one becomes current.
  while (links.First(), !links.Eof()) {
    links.Edit();
    links.FieldByName(u"TETSZ")->SetAsInteger(to);
    links.Post();
  }
  links.SetFiltered(false);
}
}  // namespace

void DeleteItem(components::TDozTable& items, components::TDozTable& links, int number) {
  links.SetFilterText(u"TETSZ=" + rtl::IntToStr(number));
  links.SetFiltered(true);
  while (links.First(), !links.Eof()) links.Delete();
  links.SetFiltered(false);
  // The numbers are read first: a posted row of a table without index may change its place.
  items.SetFiltered(false);
  std::vector<int> remaining;
  for (items.First(); !items.Eof(); items.Next())
    if (const int n = items.FieldByName(u"TETSZ")->AsInteger(); n != number) remaining.push_back(n);
  items.SetFilterText(u"TETSZ=" + rtl::IntToStr(number));
  items.SetFiltered(true);
  while (items.First(), !items.Eof()) items.Delete();
  items.SetFiltered(false);
  // The i-th item gets i <= its old number, so it never meets an item not yet renumbered.
  for (size_t i = 0; i < remaining.size(); ++i) {
    const int renumbered = static_cast<int>(i) + 1;
    MoveLinks(links, remaining[i], renumbered + kRenumberOffset);
    MoveLinks(items, remaining[i], renumbered);
  }
  for (size_t i = 0; i < remaining.size(); ++i)
    MoveLinks(links, static_cast<int>(i) + 1 + kRenumberOffset, static_cast<int>(i) + 1);
  items.First();
}

}  // namespace lending
