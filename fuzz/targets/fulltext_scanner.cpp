// The table-based full text's word scanner: fields of records as the input gives them, scanned
// with or without HTML, with stop words and extra word characters from the input. Every word
// recorded is made of word characters (entities decoded), is no stop word, appears once in the
// tree, and has at most one key per record, in record order. A search expression from the input
// then answers its hit count or a fault code.
// Input: byte 1 mode (bit 0 HTML, bit 1 extra word characters), a stop word line (also the
// operators when it has three characters), a search line, then one line per record.
#include "engine/storage/DozFullText.h"
#include "engine/foundation/dwLocale.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(fulltext_scanner) {
  dozfuzz::TFuzzInput in(Data, Size);
  TFullTextScanner scanner;
  const uint8_t mode = in.Byte();
  if (mode & 1) scanner.GlobalModus |= kFtScanHtml;
  if (mode & 2) scanner.FExtendedChars = u"_0123456789";
  const rtl::String stop = in.TextLine();
  const rtl::String search = in.TextLine();
  if (!stop.empty()) scanner.ContraIndex = {stop};
  TWordTree tree;
  int32_t recNo = 0;
  while (!in.Empty() && recNo < 64) {
    ++recNo;
    scanner.ScanField(in.TextLine(), recNo, recNo, tree);
  }
  rtl::String previous;
  bool first = true;
  tree.ForEach([&](TWordEntry& e) {
    dozfuzz::Require(!e.Word.empty(), "a recorded word is not empty");
    for (char16_t c : e.Word) dozfuzz::Require(scanner.IsWordChar(c), "words hold word characters");
    dozfuzz::Require(first || CompareTextFolded(previous, e.Word) < 0, "the tree is in order");
    first = false;
    previous = e.Word;
    dozfuzz::Require(e.Anzahl == static_cast<int32_t>(e.Keys.size()), "one key per reference");
    for (size_t i = 1; i < e.Keys.size(); ++i)
      dozfuzz::Require(e.Keys[i - 1].RecNo < e.Keys[i].RecNo, "keys follow the records");
  });
  dozfuzz::Require(tree.Height() <= 2 * 20, "the word tree stays shallow");

  // The search expression over the words just scanned.
  scanner.SetOperators(stop);
  TDozBitArray hits(recNo + 1, false);
  const int32_t found = scanner.EvaluateSearch(
      search, hits, [&](const rtl::String&, const rtl::String& pattern, TDozBitArray& out) {
        tree.ForEach([&](TWordEntry& e) {
          if (MatchesWildcard(e.Word, pattern))
            for (const auto& k : e.Keys) out.SetBit(k.RecNo - 1);
        });
      });
  dozfuzz::Require(found == -203 || found == -204 || found == hits.nBits(),
                   "a search answers its hit count or a fault code");
}
