// SupplierChecks: the check digits of a supplier's tax number ("99999999-9-99") and bank
// account ("99999999-99999999-99999999") under the weights 9, 7, 3, 1, and the two ways the
// supplier windows use them: the add window refuses a wrong entry before storing it, the
// modify window only warns after the user clicked into the field. Pure text rules; the
// messages go through the dialog service.
#pragma once
#include "platform/runtime/RtlString.h"

namespace masterdata {
using rtl::String;

inline constexpr char16_t SBadTaxNumber[] = u"Hibás az adószám !!!";
inline constexpr char16_t SBadTaxNumberForm[] = u"Hibás az adószám !!! (helyes formátum: 99999999-9-99)";
inline constexpr char16_t SBadAccount[] = u"Hibás a bankszámla szám !!!";

// Whether the last digit of `digits` (all '0'..'9') is the check digit of the ones before it.
bool CheckDigitRight(const String& digits);

// The add window's checks on the masked texts; shows the first failure's message with the
// add window's caption and answers false. Installed as the add window's supplier check.
bool SupplierAddChecks(const String& taxNumber, const String& bankAccount);

// The modify window's checks on free texts; each shows its failure (caption "Szállító adatok
// módosítása:") and answers whether the text passed.
bool SupplierModifyTaxCheck(const String& taxNumber);
bool SupplierModifyAccountCheck(const String& bankAccount);

}  // namespace masterdata
