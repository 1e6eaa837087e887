// SupplierChecks: tax number and bank account check digits.
#include "app/masterdata/SupplierChecks.h"

#include "platform/ui/Dialogs.h"

namespace masterdata {
namespace {

// Checks a supplier's tax number and bank account by cutting groups out of the text at fixed
// positions and weighing them with CheckDigitRight. The add window's function takes masked texts
// and lets an untouched mask pass; the two modify functions take free text, so they test its form
// before the digits. Each refusal goes through Refuse, which shows one message and yields false,
// so a call reports its first failure and stops there.
constexpr char16_t kAddCaption[] = u"Szállító adatok felvétele:";
constexpr char16_t kModifyCaption[] = u"Szállító adatok módosítása:";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Characters at 1-based positions [from, to]; positions beyond the text are left out.
String Positions(const String& text, size_t from, size_t to) {
  if (from > text.size()) return String();
  return text.substr(from - 1, std::min(to, text.size()) - from + 1);
}

bool AllDigits(const String& text, size_t length) {
  if (text.size() != length) return false;
  for (char16_t c : text)
    if (!IsDigit(c)) return false;
  return true;
}

int Blanks(const String& text) {
  int n = 0;
  for (char16_t c : text) n += c == u' ';
  return n;
}

// Group A alone, then B (16 digits) or B and C together (24 digits).
bool AccountDigitsRight(const String& account, bool twentyFour) {
  if (!CheckDigitRight(Positions(account, 1, 8))) return false;
  // The weights run on across B and C, so with C present its last digit is the check digit for
  // both, and B's eighth digit counts as data.
  const String rest = twentyFour ? Positions(account, 10, 17) + Positions(account, 19, 26) : Positions(account, 10, 17);
  return CheckDigitRight(rest);
}

bool Refuse(const char16_t* text, const char16_t* caption) {
  ui::MessageBox(text, caption, ui::MB_OK);
  return false;
}

}  // namespace

bool CheckDigitRight(const String& digits) {
  if (digits.size() < 2) return false;
  static constexpr int kWeights[] = {9, 7, 3, 1};
  int sum = 0;
  for (size_t i = 0; i + 1 < digits.size(); ++i) {
    if (!IsDigit(digits[i])) return false;
    sum += (digits[i] - u'0') * kWeights[i % 4];
  }
  const char16_t last = digits.back();
  // For 12345676 the sum is 9+14+9+4+45+42+21 = 144, so the check digit is 10 - 4 = 6. The outer
  // modulo turns 10 into 0 when the sum ends in 0.
  return IsDigit(last) && last - u'0' == (10 - sum % 10) % 10;
}

bool SupplierAddChecks(const String& taxNumber, const String& bankAccount) {
  if (rtl::Trim(taxNumber) != u"- -") {
    if (taxNumber.size() != 13 || Blanks(taxNumber) > 0 || !CheckDigitRight(Positions(taxNumber, 1, 8)))
      return Refuse(SBadTaxNumber, kAddCaption);
  }
  if (rtl::Trim(bankAccount) == u"-        -") return true;
  // In group C, 8 blanks mean a two-group account and 0 a full one; 1 to 7 are a half-filled
  // group, which is refused.
  const int i = Blanks(Positions(bankAccount, 1, 8)), j = Blanks(Positions(bankAccount, 10, 17)),
            k = Blanks(Positions(bankAccount, 19, 26));
  if (bankAccount.size() != 26 || i > 0 || j > 0 || (k >= 1 && k <= 7)) return Refuse(SBadAccount, kAddCaption);
  if (!AccountDigitsRight(bankAccount, k == 0)) return Refuse(SBadAccount, kAddCaption);
  return true;
}

bool SupplierModifyTaxCheck(const String& tax) {
  bool form = tax.size() >= 13 && tax[8] == u'-' && tax[10] == u'-' && IsDigit(tax[9]) && IsDigit(tax[11]) &&
              IsDigit(tax[12]);
  for (size_t p = 0; form && p < 8; ++p) form = IsDigit(tax[p]);
  if (!form) return Refuse(SBadTaxNumberForm, kModifyCaption);
  if (!CheckDigitRight(Positions(tax, 1, 8))) return Refuse(SBadTaxNumber, kModifyCaption);
  return true;
}

bool SupplierModifyAccountCheck(const String& account) {
  // Positions copes with short text, but account[8] does not, so the length test has to stand
  // before it.
  if (!AllDigits(Positions(account, 1, 8), 8) || !AllDigits(Positions(account, 10, 17), 8) || account.size() < 9 ||
      account[8] != u'-')
    return Refuse(SBadAccount, kModifyCaption);
  const String tail = rtl::Trim(Positions(account, 18, 26));
  if (tail.size() == 1 && account[17] != u'-') return Refuse(SBadAccount, kModifyCaption);
  if (tail.size() > 1 && !AllDigits(Positions(account, 19, 26), 8)) return Refuse(SBadAccount, kModifyCaption);
  const String groupC = Positions(account, 19, 26);
  const int k = Blanks(groupC);
  // A dash followed by three blanks gets this far with k = 3 and is refused here.
  if (k >= 1 && k <= 7) return Refuse(SBadAccount, kModifyCaption);
  const bool blankC = rtl::Trim(groupC).empty();
  if (!AccountDigitsRight(account, !blankC)) return Refuse(SBadAccount, kModifyCaption);
  return true;
}

}  // namespace masterdata
