// RegistryAddWindows: the add windows of the eight registries (producer TForm10, director
// TForm14, cast member TForm18, composer TForm41, publisher TForm22, Hungarian publisher
// TForm26, person TForm30, supplier TForm34), one template configured by a member table. The
// user types into unbound entry controls; "Tárol" refuses an empty name and a name already
// stored (exact key on the name index, untrimmed), stores every text untrimmed and empties the
// controls for the next entry. The windows with a postal address fill the settlement from the
// postal code or the code from the settlement, and put the area code before the telephone.
#pragma once
#include <vector>

#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace components {
class TDozTable;
}
namespace appbase {
class TDataModule2;
}

namespace masterdata {
using rtl::String;

// The postal lookup's error caption (part of the interface).
inline constexpr char16_t SPostalSearchCaption[] = u"Irányítószám keresés:";

enum class TEntryKind { Edit, Memo, Mask, Combo };

// One entry control: its name, the field it fills and the field's label, its length or mask.
struct TRegistryEntry {
  const char16_t* Name;
  const char16_t* Field;
  const char16_t* Label;
  int MaxLength;
  TEntryKind Kind = TEntryKind::Edit;
  const char16_t* Mask = nullptr;
  const std::vector<String>* Items = nullptr;  // the list of a combo box
};

// One member of the family.
struct TRegistryMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  components::TDozTable* appbase::TDataModule2::*Table;
  const char16_t* NameField;  // also the name index
  std::vector<TRegistryEntry> Entries;
  const char16_t* NameMissing;
  const char16_t* NameStored;
  const char16_t* BoxCaption;
  const char16_t* SearchErrorCaption;
  bool PostalLookup;  // Edit2 postal code, Edit3 settlement, Edit6 telephone
  bool FaxFromPostalCode;  // Edit7 is the fax and takes the area code too
  bool Supplier;  // the tax number and account checks, and the address-book button
};
// The eight members, in the order of their class numbers' windows in the launcher.
const std::vector<TRegistryMember>& RegistryMembers();
const TRegistryMember& RegistryMember(const String& className);
// The address book's add window (TForm230), of the same family.
const TRegistryMember& AddressBookAddMember();

// The supplier add window's tax number and bank account checks, run in its store step after the
// duplicate search: answer false after showing the failed check's message. Installed by the unit
// that owns those checks; while none is installed every supplier passes.
using TSupplierAddCheck = bool (*)(const String& taxNumber, const String& bankAccount);
extern TSupplierAddCheck SupplierAddCheck;

class TRegistryAddWindow : public appbase::TAppForm {
 public:
  TRegistryAddWindow(rtl::TComponent* owner, const TRegistryMember& member);
  const TRegistryMember& Member() const { return FMember; }

  ui::TPanel* Panel1;
  ui::TLabel* Label1;  // "Tárolt rekordok száma"
  ui::TLabel* Label2;  // the record count
  ui::TBitBtn* BitBtn2;  // "Tárol"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TBitBtn* BitBtn4 = nullptr;  // "Címt.-ból átv.", the supplier window only
  // The entry controls in the member's order, and their labels.
  std::vector<ui::TWinControl*> EntryControls;
  std::vector<ui::TLabel*> EntryLabels;
  // The entry control of that name ("Edit1", "Memo1", "MaskEdit2"), nullptr when none.
  ui::TCustomEdit* Entry(const String& name) const;
  ui::TCustomEdit* Edit(int number) const;  // Edit1, Edit2, ...
  // The text of the i-th entry control (an edit, memo or combo box), and setting it.
  String EntryText(size_t index) const;
  void SetEntryText(size_t index, const String& text);

  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);  // store
  void BitBtn3Click(rtl::TComponent* sender);  // reset
  void BitBtn1Click(rtl::TComponent* sender);  // finish
  void BitBtn4Click(rtl::TComponent* sender);  // address transfer (supplier)
  void Edit2Exit(rtl::TComponent* sender);  // postal code -> settlement
  void Edit3Exit(rtl::TComponent* sender);  // settlement -> postal code

 private:
  void ClearEntries();
  void ShowCount();
  // Looks `text` up on the postal-code table's index; fills the other edit and the telephone.
  void PostalLookup(const char16_t* index, const String& text, bool fromCode);
  const TRegistryMember& FMember;
};

template <int Index>
class TRegistryAddOf : public TRegistryAddWindow {
 public:
  explicit TRegistryAddOf(rtl::TComponent* owner) : TRegistryAddWindow(owner, RegistryMembers()[Index]) {}
};
using TForm10 = TRegistryAddOf<0>;
using TForm14 = TRegistryAddOf<1>;
using TForm18 = TRegistryAddOf<2>;
using TForm41 = TRegistryAddOf<3>;
using TForm22 = TRegistryAddOf<4>;
using TForm26 = TRegistryAddOf<5>;
using TForm30 = TRegistryAddOf<6>;
using TForm34 = TRegistryAddOf<7>;

class TForm230 : public TRegistryAddWindow {
 public:
  explicit TForm230(rtl::TComponent* owner) : TRegistryAddWindow(owner, AddressBookAddMember()) {}
};

}  // namespace masterdata
