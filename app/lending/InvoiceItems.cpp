// InvoiceItems: the item arithmetic, totals and renumbering of the invoice windows.
#include "app/lending/InvoiceItems.h"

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

// Sets TETSZ of every link of item `from` to `to`.
void MoveLinks(components::TDozTable& links, int from, int to) {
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
  items.SetFiltered(false);
  for (items.First(); !items.Eof(); items.Next())
    if (items.FieldByName(u"TETSZ")->AsInteger() == number) {
      items.Delete();
      break;
    }
  int i = 0;
  for (items.First(); !items.Eof(); items.Next()) {
    ++i;
    MoveLinks(links, items.FieldByName(u"TETSZ")->AsInteger(), i + kRenumberOffset);
    items.Edit();
    items.FieldByName(u"TETSZ")->SetAsInteger(i);
    items.Post();
  }
  for (links.First(); !links.Eof(); links.Next()) {
    links.Edit();
    links.FieldByName(u"TETSZ")->SetAsInteger(links.FieldByName(u"TETSZ")->AsInteger() - kRenumberOffset);
    links.Post();
  }
}

}  // namespace lending
