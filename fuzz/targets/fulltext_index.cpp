// Full-text index files and search conditions: a file is written from the input's records (each
// a record number and a text line scanned into two columns), damaged as the input says, or the
// input's bytes are the whole file; then it is opened, checked, walked and searched with a
// condition text from the input. A sound file finds every word of every record it was given; a
// damaged one answers with an engine error, and every walk ends.
// Input: byte 1 mode (bit 0: the rest is the file; bit 1: level 5 instead of 6), a search line,
// a record count byte, per record a number byte and a text line, then the damages.
#include <map>
#include <set>

#include "engine/storage/DozFTIndex.h"
#include "engine/storage/tests/FTDictionaryDouble.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(fulltext_index) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const int16_t level = (mode & 2) ? 5 : 6;
  const rtl::String search = in.TextLine();
  const std::string name = "t.tdbf";
  dozfuzz::TScratchPageFile file(name);
  fttest::MemoryDictionary::State dict;
  auto makeIndex = [&] {
    auto index = std::make_unique<TDozFulltextIndex>(u"ft", file.MakeStorage(4096), level);
    index->SetFileName(rtl::FromUtf8(name));
    return index;
  };
  std::map<int32_t, rtl::String> records;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(name, in.Rest());
  } else {
    auto index = makeIndex();
    index->SetColumns({1, 2});
    index->SetDictionaryAccessor(std::make_unique<fttest::MemoryDictionary>(dict));
    index->NewFile();
    const int count = in.Byte() % 16;
    index->StartScan();
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const int32_t recNo = 1 + in.Byte() % 32;
      const rtl::String text = in.TextLine();
      if (records.count(recNo) != 0) continue;
      records[recNo] = text;
      TDozBlobDataList list(2);
      list[0].FieldNo = 1;
      list[0].WideData = text;
      list[1].FieldNo = 2;
      list[1].WideData = text.substr(text.size() / 2);
      index->InsertStrings(list, recNo);
    }
    index->ApplyScan(nullptr, nullptr, 0, 0, 0);
    index->Flush();
    index->Close();
    damaged = dozfuzz::DamageScratchFile(in, name);
  }
  const bool sound = !raw && damaged == 0;

  auto index = makeIndex();
  if (!dozfuzz::Answers([&] { index->Open(); })) {
    dozfuzz::Require(!sound && !index->IsOpen(), "a written index opens; a failed open closes");
    return;
  }
  index->SetDictionaryAccessor(std::make_unique<fttest::MemoryDictionary>(dict));
  int32_t items = 0, wrong = 0;
  const bool checked = dozfuzz::Answers([&] { index->CheckTree(items, wrong); });
  dozfuzz::Require(!sound || (checked && wrong == 0), "a sound index is in order");
  if (sound) {
    // Every dictionary word finds the records that hold it.
    for (const auto& entry : dict.Records) {
      TDozFulltextResult result(40);
      index->Search(entry.Word, ~uint64_t{0}, result);
      bool any = false;
      for (int32_t r = 1; r <= 40; ++r) any = any || result.IsIncluded(r);
      dozfuzz::Require(any || entry.Word.find_first_of(u"*?") != rtl::String::npos,
                       "a word of the dictionary has a record");
    }
  }
  dozfuzz::Answers([&] {
    TDozFulltextResult result(40);
    index->Search(search, ~uint64_t{0}, result);
    TDozBookmarkList list(0);
    std::vector<int16_t> ranks;
    index->Search(search, 0, list, &ranks, 40);
    dozfuzz::Require(list.Count() == static_cast<int32_t>(ranks.size()),
                     "every hit delivered has its rank");
    std::set<int32_t> seen;
    for (int32_t i = list.FindFirst(); i >= 0; i = list.FindNext(i))
      dozfuzz::Require(seen.insert(list[i]).second, "each hit is delivered once");
  });
  index->Close();
}
