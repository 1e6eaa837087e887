// The dataset framework driven through a sequence of operations: a master and a detail dataset
// (records in memory, the detail following the master's ID through its master link), a data
// source over each, a control's field link on each and a grid-like link with a buffer window on
// the detail. Operations open, close, navigate, insert, append, edit, post, cancel, delete,
// disable and enable controls, link and unlink the detail, filter, locate, go to bookmarks and
// read every field (wide memos included). An error the framework reports (an exception of the
// system's hierarchy) is an answer. Properties: every field of the current record reads; while
// no controls are disabled the current record is one of the records the dataset counts; once
// controls are enabled again the detail shows only the master's records; the objects are freed
// in any order.
// Input: one byte per operation (its low five bits the operation), followed by the bytes the
// operation takes; at most 200 operations; the last byte picks the order of freeing.
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/MemoryDataSet.h"
#include "platform/runtime/Format.h"

using data::TDataSet;
using data::TDataSource;
using data::TField;
using data::doubles::TMemoryDataSet;

namespace {

constexpr const char16_t* kNames[] = {u"", u"a", u"b", u"Őz", u"0123456789"};

struct TWorld {
  std::unique_ptr<TMemoryDataSet> Master = std::make_unique<TMemoryDataSet>();
  std::unique_ptr<TMemoryDataSet> Detail = std::make_unique<TMemoryDataSet>();
  std::unique_ptr<TDataSource> MasterSource = std::make_unique<TDataSource>();
  std::unique_ptr<TDataSource> DetailSource = std::make_unique<TDataSource>();
  std::unique_ptr<data::TFieldDataLink> MasterName = std::make_unique<data::TFieldDataLink>();
  std::unique_ptr<data::TFieldDataLink> DetailText = std::make_unique<data::TFieldDataLink>();
  std::unique_ptr<data::TDataLink> Grid = std::make_unique<data::TDataLink>();
  int MasterDisabled = 0, DetailDisabled = 0;
  bool DetailFiltered = false;
  int Seen = 0;  // field reads, so that they are not optimised away
};

TMemoryDataSet& Pick(TWorld& W, uint8_t Which) { return (Which & 1) != 0 ? *W.Detail : *W.Master; }

// Reads every field of the current record as text.
void ReadFields(TWorld& W, TDataSet& Ds) {
  if (!Ds.Active() || Ds.IsEmpty()) return;
  for (int I = 0; I < Ds.FieldCount(); ++I) {
    const rtl::String Text = Ds.Fields(I)->AsString();
    W.Seen += static_cast<int>(Text.size());
  }
}

// The number of records a walk from the first shows (bounded), the position kept by bookmark.
int WalkCount(TDataSet& Ds) {
  Ds.First();
  int Count = 0;
  while (!Ds.Eof()) {
    dozfuzz::Require(++Count <= 1000, "a walk ends");
    Ds.Next();
  }
  return Count;
}

void Operate(TWorld& W, dozfuzz::TFuzzInput& In) {
  const uint8_t Op = In.Byte();
  const uint8_t Arg = In.Byte();
  TMemoryDataSet& Ds = Pick(W, Arg);
  switch (Op % 32) {
    case 0: Ds.Active() ? Ds.Close() : Ds.Open(); break;
    case 1: Ds.First(); break;
    case 2: Ds.Last(); break;
    case 3: Ds.Next(); break;
    case 4: Ds.Prior(); break;
    case 5: Ds.MoveBy(static_cast<int8_t>(In.Byte()) / 16); break;
    case 6: Ds.Append(); break;
    case 7: Ds.Insert(); break;
    case 8: Ds.Edit(); break;
    case 9: Ds.Post(); break;
    case 10: Ds.Cancel(); break;
    case 11: Ds.Delete(); break;
    case 12: Ds.Fields(0)->SetAsInteger(In.Byte() % 4); break;
    case 13: Ds.Fields(1)->SetAsString(kNames[In.Byte() % std::size(kNames)]); break;
    case 14: Ds.Fields(2)->SetAsString(kNames[In.Byte() % std::size(kNames)]); break;
    case 15: Ds.Fields(2)->Clear(); break;
    case 16:
      if ((Arg & 1) != 0) {
        ++W.DetailDisabled;
      } else {
        ++W.MasterDisabled;
      }
      Ds.DisableControls();
      break;
    case 17:
      if ((Arg & 1) != 0 ? W.DetailDisabled > 0 : W.MasterDisabled > 0) {
        --((Arg & 1) != 0 ? W.DetailDisabled : W.MasterDisabled);
        Ds.EnableControls();
      }
      break;
    case 18: W.Detail->SetMasterSource(W.Detail->MasterSource() ? nullptr : W.MasterSource.get()); break;
    case 19: W.Detail->SetMasterFields((Arg & 2) != 0 ? u"ID" : u""); break;
    case 20: ReadFields(W, Ds); break;
    case 21: {
      const data::TBookmark Mark = Ds.GetBookmark();
      Ds.MoveBy(static_cast<int8_t>(In.Byte()) / 32);
      if (!Mark.empty() && Ds.BookmarkValid(Mark)) Ds.GotoBookmark(Mark);
      break;
    }
    case 22:
      W.DetailFiltered = !W.DetailFiltered;
      W.Detail->SetFiltered(W.DetailFiltered);
      break;
    case 23: Ds.Locate(u"ID", data::Variant(static_cast<int>(In.Byte() % 4)), {}); break;
    case 24: Ds.SetRecNo(In.Byte() % 5); break;
    case 25: W.Grid->SetBufferCount(1 + In.Byte() % 5); break;
    case 26: W.Grid->SetActiveRecord(In.Byte() % 5); break;
    case 27: W.Grid->MoveBy(static_cast<int8_t>(In.Byte()) / 32); break;
    case 28: Ds.Refresh(); break;
    case 29: W.DetailText->Edit(); break;
    case 30: Ds.AppendRecord({In.Byte() % 4, kNames[In.Byte() % std::size(kNames)]}); break;
    default: Ds.CheckBrowseMode(); break;
  }
}

// Once both datasets' controls are enabled again, the linked detail shows only the master's
// records.
void CheckDetailFollows(TWorld& W) {
  TMemoryDataSet& M = *W.Master;
  TMemoryDataSet& D = *W.Detail;
  while (W.MasterDisabled > 0) {
    --W.MasterDisabled;
    M.EnableControls();
  }
  while (W.DetailDisabled > 0) {
    --W.DetailDisabled;
    D.EnableControls();
  }
  if (!M.Active() || !D.Active() || M.IsEmpty() || D.MasterSource() == nullptr ||
      D.MasterLink().Fields().empty() || M.State() != data::dsBrowse ||
      D.State() != data::dsBrowse)
    return;
  const data::Variant Key = M.FieldByName(u"ID")->Value();
  const int Shown = WalkCount(D);
  dozfuzz::Require(Shown == D.RecordCount(), "the detail's record count is its walk");
  for (D.First(); !D.Eof(); D.Next())
    dozfuzz::Require(D.FieldByName(u"ID")->Value() == Key, "the detail shows the master's records");
}

}  // namespace

DOZ_FUZZ_TARGET(dataset_ops) {
  dozfuzz::TFuzzInput in(Data, Size);
  auto W = std::make_unique<TWorld>();
  for (TMemoryDataSet* Ds : {W->Master.get(), W->Detail.get()}) {
    Ds->AddFieldDef(u"ID", data::ftInteger);
    Ds->AddFieldDef(u"NAME", data::ftString, 10);
    Ds->AddFieldDef(u"NOTE", data::ftWideMemo);
    Ds->Open();
  }
  for (int Id = 1; Id <= 3; ++Id) {
    W->Master->AppendRecord({Id, kNames[Id]});
    for (int K = 0; K < Id; ++K) W->Detail->AppendRecord({Id, kNames[K]});
  }
  W->Detail->SetOnFilterRecord([](TDataSet* Ds, bool& Accept) {
    Accept = Ds->FieldByName(u"NAME")->AsString() != u"a";
  });
  W->MasterSource->SetDataSet(W->Master.get());
  W->DetailSource->SetDataSet(W->Detail.get());
  W->MasterName->SetDataSource(W->MasterSource.get());
  W->MasterName->SetFieldName(u"NAME");
  W->DetailText->SetDataSource(W->DetailSource.get());
  W->DetailText->SetFieldName(u"NAME");
  W->Grid->SetDataSource(W->DetailSource.get());
  W->Grid->SetBufferCount(3);
  W->Detail->SetMasterFields(u"ID");
  W->Detail->SetMasterSource(W->MasterSource.get());

  for (int Count = 0; Count < 200 && in.Remaining() > 1; ++Count) {
    try {
      Operate(*W, in);
      for (TMemoryDataSet* Ds : {W->Master.get(), W->Detail.get()}) {
        ReadFields(*W, *Ds);
        // With controls disabled the detail may still show what the master showed before.
        if (W->MasterDisabled == 0 && W->DetailDisabled == 0 && Ds->Active() &&
            Ds->State() == data::dsBrowse && !Ds->IsEmpty()) {
          const int RecNo = Ds->RecNo(), Count = Ds->RecordCount();
          if (RecNo < 1 || RecNo > Count)
            dozfuzz::PropertyFailed("the current record is one of the records (" +
                                    std::to_string(RecNo) + " of " + std::to_string(Count) + ")");
        }
      }
    } catch (const rtl::Exception&) {
      // The framework's answer to an operation it refuses.
    }
  }
  try {
    CheckDetailFollows(*W);
  } catch (const rtl::Exception&) {
  }
  // Freed in the order the last byte picks; nothing is left referring to a freed object.
  switch (in.Byte() % 3) {
    case 0: W->Master.reset(); W->MasterSource.reset(); W->Detail.reset(); break;
    case 1: W->DetailSource.reset(); W->Detail.reset(); W->MasterSource.reset(); break;
    default: W->MasterSource.reset(); W->Master.reset(); W->Grid.reset(); break;
  }
  W.reset();
}
