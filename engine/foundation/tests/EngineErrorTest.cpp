/*
 * Checks the engine's shared foundation: the numbered message table, the exceptions that take
 * their text from it, the result checks that turn negative returns into exceptions, and helpers
 * for relation indexes, blob lists, locations, encryption methods and option sets. The message
 * table is state shared by the whole process. Tests that free it load it again before they end,
 * though a lookup also has to work on a freed table. The exception tests build on the table,
 * comparing a raised message either with a literal or with the table's entry for the same code.
 * The helper tests work on local values and need no order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/DozCommon.h"

using namespace doz;

namespace {

// Codes from 1 to kEngineMessageCount that have an empty text. The table is checked in both
// directions, so giving one of these a text, or emptying another, means changing this set too.
const std::set<int> kCodesWithoutText = {15, 17, 21, 24,  27,  39,  40,
                                         62, 63, 96, 100, 131, 148, 163};

// Returns the caught exception by value, so that callers can inspect it after the handler has
// ended. A derived exception is cut down to its EDozEngine part. Exceptions of other types pass
// through to the test framework.
template <class Fn>
EDozEngine CatchEngineError(Fn fn) {
  try {
    fn();
  } catch (const EDozEngine& e) {
    return e;
  }
  // ADD_FAILURE records the failure and goes on; FAIL would not compile in a function that returns
  // a value. The code 0 exception below only gives the caller something to inspect.
  ADD_FAILURE() << "no EDozEngine raised";
  return EDozEngine::CreateMsg(0, String());
}

}  // namespace

// ---- message table ----

TEST(EngineMessages, EveryCodeWithoutTextIsEmptyAndEveryOtherHasText) {
  for (int code = 1; code <= kEngineMessageCount; ++code) {
    String text = EngineMessage(static_cast<int16_t>(code));
    if (kCodesWithoutText.count(code))
      EXPECT_TRUE(text.empty()) << "code " << code;
    else
      EXPECT_FALSE(text.empty()) << "code " << code;
  }
}

// Callers and users match these texts as they stand: the typos are part of them.
TEST(EngineMessages, TextsKeepQuotesTyposAndAccents) {
  // Placeholders appear as they are stored, since EngineMessage does no formatting; filling them
  // is left to the exceptions.
  const std::pair<int16_t, const char16_t*> cases[] = {
      {1, u"Cannot open file \"%s\""},
      {54, u"'=' missing"},
      {75, u"Expressions and statements must must not exceed 255 characters"},
      {112, u"Memo storage of tables \"%s\" is damaged. Try to repair the table"},
      {120, u"Cannot inititialize ODBC"},
      {127, u"Array to large (up to 16 MB allowed)"},
      {135, u"%s"},
      {150, u"The value list contains more items the the column list"},
      {171, u"The maximimum capacity for \"%s\" is reached"},
      {181, u"The record ist not in edit mode (call NewRec or ModfiyRec)"},
      {190, u"Ungültige Relationstabelle"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(EngineMessage(code), text) << code;
}

TEST(EngineMessages, NonCriticalCodeHasFixedTextAndOtherNumbersNone) {
  String text = EngineMessage(kNonCriticalError);
  // With start position 0, rfind can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(text.rfind(u"Non-critical internal RuzozAZ exception (", 0), 0u);
  EXPECT_EQ(text.back(), u')');
  for (int16_t code : {0, 191, -5, 9998}) EXPECT_TRUE(EngineMessage(code).empty()) << code;
}

TEST(EngineMessages, LookupFillsTableWhenNotLoadedAndAfterFree) {
  // Starts from an empty table whatever ran before, so the next lookup has to fill it by itself.
  FreeEngineMessages();
  EXPECT_EQ(EngineMessage(19), u"Record not found");
  // The second call meets a table that is already loaded and must leave the texts usable.
  LoadEngineMessages();
  LoadEngineMessages();
  EXPECT_EQ(EngineMessage(19), u"Record not found");
  FreeEngineMessages();
  EXPECT_EQ(EDozEngine(19, {}).Message(), u"Record not found");
  LoadEngineMessages();
}

// Thread 0 frees the table before every tenth of its 200 lookups, 20 times in all, while three
// others keep reading. A lookup must give the full text even when the table vanishes or is
// refilled around it.
TEST(EngineMessages, ConcurrentLookupsDuringLoadAndFreeSeeFullTexts) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run; wrong can be a
    // reference because it outlives the joined threads.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        if (t == 0 && i % 10 == 0) FreeEngineMessages();
        if (EngineMessage(108) != u"Timeout") ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  LoadEngineMessages();
}

// ---- EDozEngine ----

TEST(EngineError, DescriptionFillsPlaceholder) {
  EDozEngine e(37, String(u"/db/Film.tdbt"));
  EXPECT_EQ(e.Code(), 37);
  EXPECT_EQ(e.Message(), u"File not found or access denied: \"/db/Film.tdbt\"");
}

TEST(EngineError, ArgumentsFillEveryPlaceholder) {
  EDozEngine e(189, {300, 1, 255});
  EXPECT_EQ(e.Code(), 189);
  EXPECT_EQ(e.Message(),
            u"String type has a length of 300, which is outside the allowed range of 1 to 255");
  EDozEngine twoTexts(56, {u"x", u"y"});
  EXPECT_EQ(twoTexts.Message(), u"\"x\" expected but \"y\" found");
}

// Arguments that fail to match the placeholders in number or type must neither raise another error
// nor leave a half-filled text: code and raw pattern survive.
TEST(EngineError, ArgumentsThatDontFitGiveUnformattedText) {
  struct Case {
    int16_t Code;
    std::vector<FormatArg> Args;
  };
  const Case cases[] = {
      {56, {u"x"}},               // two placeholders, one argument
      {189, {u"a", u"b", u"c"}},  // %d with texts
      {37, {}},                   // no argument at all
  };
  for (const Case& c : cases) {
    EDozEngine e(c.Code, std::span<const FormatArg>(c.Args));
    EXPECT_EQ(e.Code(), c.Code);
    EXPECT_EQ(e.Message(), EngineMessage(c.Code)) << c.Code;
  }
  // A literal here ensures that the comparison with EngineMessage above did not merely match two
  // empty texts.
  EXPECT_EQ(EDozEngine(56, {u"x"}).Message(), u"\"%s\" expected but \"%s\" found");
}

TEST(EngineError, CodeWithoutTextHasEmptyMessage) {
  EDozEngine e(15, String(u"ignored"));
  EXPECT_EQ(e.Code(), 15);
  EXPECT_TRUE(e.Message().empty());
}

TEST(EngineError, NonCriticalErrorHasFixedText) {
  EDozEngine e(kNonCriticalError, String(u"ignored"));
  EXPECT_EQ(e.Code(), 9999);
  EXPECT_EQ(e.Message(), EngineMessage(kNonCriticalError));
}

// CreateMsg bypasses table and formatting, so percent signs in a finished message are not read as
// placeholders.
TEST(EngineError, CreateMsgKeepsMessageUnchanged) {
  EDozEngine e = EDozEngine::CreateMsg(52, u"100% done %s");
  EXPECT_EQ(e.Code(), 52);
  EXPECT_EQ(e.Message(), u"100% done %s");
  EXPECT_STREQ(e.what(), "100% done %s");
}

TEST(EngineError, CompilerErrorCarriesPosition) {
  // Caught here by reference instead of through CatchEngineError, whose copy would lose the
  // position fields and make the dynamic_cast fail.
  try {
    throw EDozCompilerError(25, u"Unit1", u"a + * b", 3, 5, {u"a + * b"});
  } catch (const EDozEngine& e) {
    EXPECT_EQ(e.Code(), 25);
    EXPECT_EQ(e.Message(), u"Syntax error in expression \"a + * b\"");
    auto* compiler = dynamic_cast<const EDozCompilerError*>(&e);
    ASSERT_NE(compiler, nullptr);
    EXPECT_EQ(compiler->ErrorUnitName(), u"Unit1");
    EXPECT_EQ(compiler->ErrorLine(), u"a + * b");
    EXPECT_EQ(compiler->ErrorLineNo(), 3);
    EXPECT_EQ(compiler->ErrorCharNo(), 5);
  }
}

TEST(EngineError, RaiseEngineErrorRaisesWithDescription) {
  EDozEngine e = CatchEngineError([] { RaiseEngineError(88, u"Film"); });
  EXPECT_EQ(e.Code(), 88);
  EXPECT_EQ(e.Message(), u"Table \"Film\" not found");
}

// ---- results ----

TEST(EngineResult, CheckEngineResultPassesSuccessAndRaisesNonCritical) {
  EXPECT_EQ(CheckEngineResult(5), 5);
  EXPECT_EQ(CheckEngineResult(0), 0);
  EXPECT_EQ(CheckEngineResult(32767), 32767);
  // The number is not carried over: -94 raises 9999 here, whereas CheckEngineResultFmt raises 94
  // for it.
  EDozEngine e = CatchEngineError([] { CheckEngineResult(-94); });
  EXPECT_EQ(e.Code(), 9999);
}

TEST(EngineResult, CheckEngineResultFmtRaisesNegatedNumber) {
  EXPECT_EQ(CheckEngineResultFmt(7, {}), 7);
  EDozEngine e = CatchEngineError([] { CheckEngineResultFmt(-94, {}); });
  EXPECT_EQ(e.Code(), 94);
  EXPECT_EQ(e.Message(), u"Cannot open more than 255 tables per session");
  EDozEngine withArg = CatchEngineError([] { CheckEngineResultFmt(-1, {u"a.dat"}); });
  EXPECT_EQ(withArg.Code(), 1);
  EXPECT_EQ(withArg.Message(), u"Cannot open file \"a.dat\"");
  // -32768 has no positive counterpart in 16 bits: negated it would be 32768, which wraps back to
  // -32768. The exception keeps that code, and no text belongs to it.
  EDozEngine lowest = CatchEngineError([] { CheckEngineResultFmt(-32768, {}); });
  EXPECT_EQ(lowest.Code(), -32768);
  EXPECT_TRUE(lowest.Message().empty());
}

// ---- relation indexes ----

TEST(RltnIdxSet, IndexesOutsideTheSetAreIgnored) {
  TDozRltnIdxSet set = MakeRltnIdxSet(3);
  TDozRltnIdxSet before = set;
  // Cut to 8 bits, 300 would become 44, 256 would become 0 and -1 would become 255. Comparing the
  // whole set shows that none of these slipped in.
  IncludeRltnIdx(set, 300);
  IncludeRltnIdx(set, 256);
  IncludeRltnIdx(set, -1);
  EXPECT_TRUE(SameRltnIdxSet(set, before));
  EXPECT_FALSE(RltnIdxInSet(set, 300));
  EXPECT_FALSE(RltnIdxInSet(set, -3));
  ExcludeRltnIdx(set, 300);
  EXPECT_TRUE(SameRltnIdxSet(set, before));
  EXPECT_TRUE(IsEmptyRltnIdxSet(MakeRltnIdxSet(300)));
}

TEST(RltnIdxSet, ComplementOfEmptyHoldsOneTo254) {
  TDozRltnIdxSet empty;
  TDozRltnIdxSet all = ComplementRltnIdxSet(empty);
  EXPECT_FALSE(RltnIdxInSet(all, 0));
  EXPECT_FALSE(RltnIdxInSet(all, 255));
  for (int i = 1; i <= 254; ++i) EXPECT_TRUE(RltnIdxInSet(all, i)) << i;
  // Starting with 255 shows that filling replaces the content instead of adding to it, as 255 is
  // not in the full set.
  TDozRltnIdxSet filled = MakeRltnIdxSet(255);
  FillRltnIdxSet(filled);
  EXPECT_TRUE(SameRltnIdxSet(filled, all));
  EXPECT_TRUE(SameRltnIdxSet(AllRltnIdxSet(), all));

  TDozRltnIdxSet some = MakeRltnIdxSet(7);
  IncludeRltnIdx(some, 0);
  TDozRltnIdxSet rest = ComplementRltnIdxSet(some);
  EXPECT_FALSE(RltnIdxInSet(rest, 7));
  EXPECT_FALSE(RltnIdxInSet(rest, 0));
  // 254 possible members less the 7; the 0 in some takes nothing away, because a complement does
  // not hold it anyway.
  EXPECT_EQ(rest.count(), 253u);
}

TEST(RltnIdxSet, UnionClearAndExclude) {
  TDozRltnIdxSet set = MakeRltnIdxSet(1);
  AddRltnIdxSet(set, MakeRltnIdxSet(254));
  EXPECT_TRUE(RltnIdxInSet(set, 1));
  EXPECT_TRUE(RltnIdxInSet(set, 254));
  ExcludeRltnIdx(set, 1);
  EXPECT_TRUE(SameRltnIdxSet(set, MakeRltnIdxSet(254)));
  ClearRltnIdxSet(set);
  EXPECT_TRUE(IsEmptyRltnIdxSet(set));
}

TEST(RltnIdxVector, IndexOfStopsAtFirstNegativeEntry) {
  TDozRltnIdxVector v;
  // A negative entry ends the used part, so the unused slots have to be filled before the vector
  // is searched or extended.
  v.fill(-1);
  v[0] = 4;
  v[1] = 9;
  v[3] = 12;  // behind the end marker
  EXPECT_EQ(IndexOfRltnIdx(v, 9), 1);
  EXPECT_EQ(IndexOfRltnIdx(v, 12), -1);
  EXPECT_EQ(IndexOfRltnIdx(v, 5), -1);
}

TEST(RltnIdxVector, AddAppendsOnceAndNeverPastTheEnd) {
  TDozRltnIdxVector v;
  v.fill(-1);
  int count = 0;
  AddRltnIdxToVector(v, count, 5);
  AddRltnIdxToVector(v, count, 8);
  // 5 is already in slot 0, so neither the vector nor count changes.
  AddRltnIdxToVector(v, count, 5);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 8);
  EXPECT_EQ(v[2], -1);

  // No negative entry marks an end here, so the count has to stop the append.
  TDozRltnIdxVector full;
  for (int i = 0; i < kMaxRltnIdx; ++i) full[i] = static_cast<TDozRltnIdx>(i + 1);
  int fullCount = kMaxRltnIdx;
  AddRltnIdxToVector(full, fullCount, 255);
  EXPECT_EQ(fullCount, kMaxRltnIdx);
  EXPECT_EQ(IndexOfRltnIdx(full, 254), 253);
}

// Last means the highest slot, not the largest index: with 4 and 9 in the set the answer is slot
// 1. When no entry is in the set the result is 0, the same as for a hit in the first slot.
TEST(RltnIdxVector, LastIndexInSet) {
  TDozRltnIdxVector v;
  v.fill(-1);
  v[0] = 4;
  v[1] = 9;
  v[2] = 6;
  TDozRltnIdxSet set = MakeRltnIdxSet(9);
  IncludeRltnIdx(set, 4);
  EXPECT_EQ(LastRltnIdxInSet(v, set), 1);
  EXPECT_EQ(LastRltnIdxInSet(v, MakeRltnIdxSet(6)), 2);
  EXPECT_EQ(LastRltnIdxInSet(v, MakeRltnIdxSet(77)), 0);
}

// ---- blob data, locations, encryption methods, options ----

TEST(BlobDataList, ClearKeepsLength) {
  TDozBlobDataList list{{3, "abc", u"x"}, {5, "", u"wide"}};
  ClearBlobDataList(list);
  ASSERT_EQ(list.size(), 2u);
  for (const TDozBlobData& d : list) {
    EXPECT_EQ(d.FieldNo, 0);
    EXPECT_TRUE(d.AnsiData.empty());
    EXPECT_TRUE(d.WideData.empty());
  }
}

// Only the first @ separates, so a@b@c gives database a and server b@c. Without an @ the whole
// text is the database; with a leading one the location is remote and its database empty.
TEST(Location, SplitsAtFirstAt) {
  struct Case {
    const char16_t* Location;
    bool Remote;
    const char16_t* Database;
    const char16_t* Server;
  };
  const Case cases[] = {
      {u"Films@server1", true, u"Films", u"server1"},
      {u"/data/films", false, u"/data/films", u""},
      {u"a@b@c", true, u"a", u"b@c"},
      {u"@srv", true, u"", u"srv"},
      {u"", false, u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRemoteLocation(c.Location), c.Remote) << ToUtf8(c.Location);
    EXPECT_EQ(ExtractLocationDatabase(c.Location), c.Database) << ToUtf8(c.Location);
    EXPECT_EQ(ExtractLocationServer(c.Location), c.Server) << ToUtf8(c.Location);
  }
}

// Both classic methods share one table code, so the way back cannot tell them apart and yields
// emClassic5. Numbers that are no method give temNone.
TEST(EncryptionMethod, TableCodesFromCryptorMethods) {
  const std::pair<uint8_t, TDozEncryptionMethod> cases[] = {
      {emNone, temNone},         {emProtection, temProtection},
      {emClassic1, temClassic},  {emClassic5, temClassic},
      {emFast, temFastEncrypt},  {emBlowfish, temBlowfish},
      {emRijndael, temRijndael}, {7, temNone},
      {0x82, temClassic},        {0xFF, temNone},
  };
  for (auto [method, code] : cases) EXPECT_EQ(CryptorToTableMethod(method), code) << int(method);
}

// The top bit does not count: 0x85 is read as 5, emBlowfish, and 0x80 as 0. 0xFF leaves 0x7F,
// which is no known code and gives emNone.
TEST(EncryptionMethod, CryptorMethodsFromTableCodes) {
  const std::pair<uint8_t, TdwEncryptionMethod> cases[] = {
      {0, emNone},        {1, emNone},     {2, emProtection}, {3, emClassic5},
      {4, emFast},        {5, emBlowfish}, {6, emRijndael},   {7, emNone},
      {0x85, emBlowfish}, {0x80, emNone},  {0xFF, emNone},
  };
  for (auto [code, method] : cases) EXPECT_EQ(TableToCryptorMethod(code), method) << int(code);
}

TEST(IndexFindOptions, IncludeExcludeContains) {
  TDozIndexFindOptions options{tifoExact, tifoIncludeSpecial};
  EXPECT_TRUE(options.Contains(tifoExact));
  EXPECT_TRUE(options.Contains(tifoIncludeSpecial));
  EXPECT_FALSE(options.Contains(tifoCreate));
  // Pins the numeric layout: the two options occupy bits 0 and 4, 0x01 + 0x10.
  EXPECT_EQ(options.Bits(), 0x11);
  options.Exclude(tifoExact).Include(tifoNoOpen);
  EXPECT_EQ(options, (TDozIndexFindOptions{tifoNoOpen, tifoIncludeSpecial}));
  EXPECT_TRUE(TDozIndexFindOptions().Empty());
}
