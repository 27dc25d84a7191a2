// The plain halftone stage on the caller's thread and in its tables: loading
// the module, the shares of the band split, the subtype table, the thread
// count, the engines' ink order and the lines held at page end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone_stage_job.h"
#include "item_list.h"

namespace {

using namespace vorn_test;
using vorn::core::BuildSubtypeTable;
using vorn::core::CCoreInstance;
using vorn::core::SubtypeParams;

class HalftoneStage : public HalftoneJob {
 protected:
  // Instance, job and a page of `lines` lines on `threads` threads; G lines
  // per engine call and 1567 = r.
  void Begin(int32_t threads, int32_t g, int32_t r, int32_t lines) {
    Front(2, g);
    ASSERT_EQ(CreateHt(threads), VORN_OK) << Text();
    ASSERT_EQ(VORN_PrvSetValue(handle, 1567, &r, 1), VORN_OK);
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
    page = TallPage(lines);
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  }
  // The band's work items of conversion 0 in line order: {worker, first
  // line, lines}.
  std::vector<std::vector<int32_t>> Items() {
    std::vector<std::vector<int32_t>> out;
    const auto* stage = Stage();
    for (int32_t i = 0; i < stage->itemNum(); ++i) {
      const HT_DO_PARAM& item = stage->workItem(0, i);
      out.push_back({stage->ItemWorker(i), item.yOffset, item.height});
    }
    return out;
  }
  Page page;
};


TEST_F(HalftoneStage, ItemTables) {
  // Four items per thread, each a whole number of alignment units m of
  // ceil(lines / items) lines or more; the last item ends at the bottom,
  // those past it are empty.
  const struct {
    const char* what;
    int32_t threads, g, r, lines;
    ItemList items;
    int32_t delivered;  // output lines of the band; the rest stay in an engine
  } cases[] = {
      {"band of 10 output lines: one item on the caller's thread", 4, 2, 720, 10, {{0, 0, 10}}, 10},
      {"expansion 150, G 2: m 4, 16 items of 8", 4, 2, 1080, 100,
       ItemRun(4, 0, 0, Times(12, 8) + std::vector{4, 0, 0, 0}), 150},
      {"expansion 100, G 2: m 2, items of 8", 4, 2, 720, 100, ItemRun(4, 0, 0, Times(12, 8) + std::vector{4, 0, 0, 0}),
       100},
      {"expansion 100, G 1: m 1, items of 7", 4, 1, 720, 100, ItemRun(4, 0, 0, Times(14, 7) + std::vector{2, 0}), 100},
      {"expansion 100, G 4: m 4, items of 8, an odd last one", 3, 4, 720, 95,
       ItemRun(3, 0, 0, Times(11, 8) + std::vector{7}), 92},
      {"16 threads, 40 lines: fewer lines than items, items of 2", 16, 2, 720, 40,
       ItemRun(16, 0, 0, Times(20, 2) + Times(44, 0)), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seen->clear();
    Begin(c.threads, c.g, c.r, c.lines);
    auto band = PatternBand(0, c.lines);
    EXPECT_EQ(Send(*band), VORN_OK) << Text();
    EXPECT_EQ(Items(), c.items);
    // Each item's input starts at its first line.
    for (int32_t i = 0; i < Stage()->itemNum(); ++i) {
      const auto& s = c.items[static_cast<size_t>(i)];
      const HT_DO_PARAM& item = Stage()->workItem(0, i);
      EXPECT_EQ(item.inputData[0], band->planes[0].data() + s[1] * 64);
      EXPECT_EQ(item.clipRect[1], s[1]);
      EXPECT_EQ(item.clipRect[3], s[1] + s[2]);
      EXPECT_EQ(item.yExpand, c.r * 100 / 720);
    }
    // Every line reached the output stage once.
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].firstLine, 0);
    EXPECT_EQ((*seen)[0].lineCount, c.delivered);
    DeleteInstance();
  }
}

TEST_F(HalftoneStage, HeldLinesMoveTheFirstItem) {
  // G 4, 4 threads, 16 items. Band 1 (93 lines): items of 8, the twelfth
  // (worker 3) of 5 lines leaves 1 line in engine 3.
  Begin(4, 4, 720, 303);
  auto b1 = PatternBand(0, 93);
  ASSERT_EQ(Send(*b1), VORN_OK) << Text();
  EXPECT_EQ(Items(), ItemRun(4, 0, 0, Times(11, 8) + std::vector{5} + Times(4, 0)));
  // Band 2 (110 lines) starts on engine 3, its first item trimmed from 8
  // to 7 so that 7 + 1 is a whole number of calls; the fourteenth item, of
  // 7 lines on worker 0, leaves 3 lines in engine 0.
  auto b2 = PatternBand(93, 203);
  ASSERT_EQ(Send(*b2), VORN_OK) << Text();
  EXPECT_EQ(Stage()->engineIndex(), 3);
  EXPECT_EQ(Stage()->heldLines(), 1);
  EXPECT_EQ(Items(), ItemRun(4, 3, 93, std::vector{7} + Times(12, 8) + std::vector{7, 0, 0}));
  // Band 3 (100 lines) on engine 0 holding 3: 8 -> 7 -> 6 -> 5.
  auto b3 = PatternBand(203, 303);
  ASSERT_EQ(Send(*b3), VORN_OK) << Text();
  EXPECT_EQ(Stage()->engineIndex(), 0);
  EXPECT_EQ(Stage()->heldLines(), 3);
  EXPECT_EQ(Items(), ItemRun(4, 0, 203, std::vector{5} + Times(11, 8) + std::vector{7, 0, 0, 0}));
  // Every band went out whole: 92, 108 and 100 lines, 3 held for the page
  // end, where they arrive.
  ASSERT_EQ(seen->size(), 3u);
  EXPECT_EQ((*seen)[0].lineCount, 92);
  EXPECT_EQ((*seen)[1].firstLine, 92);
  EXPECT_EQ((*seen)[1].lineCount, 108);
  EXPECT_EQ((*seen)[2].firstLine, 200);
  EXPECT_EQ((*seen)[2].lineCount, 100);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  ASSERT_EQ(seen->size(), 4u);
  EXPECT_EQ((*seen)[3].final, 1);
  EXPECT_EQ((*seen)[3].firstLine, 300);
  EXPECT_EQ((*seen)[3].lineCount, 3);
}

TEST_F(HalftoneStage, RefusedExpansion) {
  // 360 print lines per inch under an image of 720: below the image.
  Begin(4, 2, 360, 40);
  auto band = PatternBand(0, 40);
  EXPECT_EQ(Send(*band), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_TRUE(seen->empty());
}

TEST_F(HalftoneStage, ThreadCountBounds) {
  const struct {
    int32_t ini;  // -1: no key (289 keeps the resource's 0)
    int32_t engines;
  } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {5, 5}, {16, 16}, {40, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    Front();
    ASSERT_EQ(CreateHt(c.ini), VORN_OK) << Text();
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
    Page p = TallPage(40);
    ASSERT_EQ(StartPage(p), VORN_OK) << Text();
    EXPECT_EQ(Stage()->pageThreadNum(), c.engines);
    EXPECT_EQ(ht.LiveCount(), static_cast<size_t>(c.engines));
    EXPECT_EQ(ht.CallCount("HTIF_StartPage"), static_cast<size_t>(c.engines));
    DeleteInstance();
    EXPECT_EQ(ht.LiveCount(), 0u);
    ht.Reset();
  }
}

TEST_F(HalftoneStage, LoadErrors) {
  const std::string standin = vorn::standin::StandinPath(vorn::standin::kHt);
  const std::string noSlut = vorn::standin::StandinPath(vorn::standin::kHtNoSlut);
  const std::string missing = root / "none.so";
  const std::string txr = root / "tx.plx";
  const std::string absent = root / "absent.plx";
  const struct {
    const char* what;
    std::string module, resource;
    uint32_t code;
    std::string text;
  } cases[] = {
      {"no module path", "-", "./ht.plx", 0x06100000, "HalftoneModule path = KQ_NULL\n"},
      {"module cannot be loaded", missing, "./ht.plx", 0x06100000, "Halftone module path wrong [" + missing + "]\n"},
      {"module lacks an entry", noSlut, "./ht.plx", 0x07100000, "Halftone module wrong [" + noSlut + "]\n"},
      {"no resource path", standin, "-", 0x06100000, "Halftone resource path = KQ_NULL\n"},
      {"resource of another kind", standin, "./tx.plx", 0x07100000,
       "Halftone resource file or path wrong [" + txr + "]: kind tag is not QAR\n"},
      {"resource missing", standin, "./absent.plx", 0x06100000,
       "Halftone resource file or path wrong [" + absent + "]: cannot be opened\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ini = WriteJob(1, c.module, c.resource);
    CCoreInstance inst(Parts());
    EXPECT_EQ(inst.CreateInstanceInit(0, ini.c_str(), &AcceptAll, nullptr), c.code);
    EXPECT_EQ(std::string(inst.trace().GetErrorText()), c.text);
    // Through the export: the kind, and no instance.
    VORN_HANDLE h = 0;
    EXPECT_EQ(VORN_CreateInstance2(&h, ini.c_str(), 0, &AcceptAll, nullptr), c.code & 0xFF000000u);
    EXPECT_EQ(h, 0u);
  }
}

TEST_F(HalftoneStage, InkOrderReadsOnlyWhatTheEngineHolds) {
  // The engine reports 2 inks and 2 order bytes; the page's output list has
  // the four inks of the print-mode set. Inks 203 and 204 lie beyond the
  // engine's bytes and keep what the page processor had (0xFF, no ink).
  Front(2);
  ht.SetData("ink_order", std::vector<uint8_t>{7, 9});
  ASSERT_EQ(CreateHt(1), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page p = TallPage(40);
  Take();
  ASSERT_EQ(StartPage(p), VORN_OK) << Text();
  bool found = false;
  for (const std::string& call : Take()) {
    if (call.rfind("OUT StartPage", 0) == 0) {
      EXPECT_EQ(call, "OUT StartPage 0 inks 201/7 202/9 203/255 204/255");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(HalftoneStage, OutputGroupsRunReversed) {
  // Two groups: {201} through conversion 0 and {202} through conversion 1
  // (one image, two conversions). Group record 0 carries the page's last
  // group.
  Front(2);
  ASSERT_EQ(CreateHt(1), VORN_OK) << Text();
  const int32_t two = 2;
  ASSERT_EQ(VORN_PrvSetValue(handle, 280, &two, 1), VORN_OK);
  ASSERT_EQ(VORN_PrvSetValue(handle, 791, &two, 1), VORN_OK);  // two head groups
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page p = TallPage(20);
  p.AddConv(0, {201, 202});
  p.AddGroup({201}, {0});
  p.AddGroup({202}, {1});
  ASSERT_EQ(StartPage(p), VORN_OK) << Text();
  auto band = PatternBand(0, 20);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  ASSERT_EQ(seen->size(), 1u);
  const SeenSet& s = (*seen)[0];
  ASSERT_EQ(s.groups.size(), 2u);
  EXPECT_EQ(s.groups[0].inkCodes, (std::vector<int32_t>{201, 202}));
  // Record 0 = page group 1: ink 202 copied, 201 cleared; record 1 = page
  // group 0: 201 copied, 202 cleared.
  const std::vector<uint8_t> zero(static_cast<size_t>(20 * 16), 0);
  EXPECT_EQ(s.planes[0][0], zero);
  EXPECT_EQ(s.planes[1][1], zero);
  // The copied planes are the stand-in's dots of the image (dither 16).
  EXPECT_EQ(s.planes[0][1], Dots(1, 0, 20, 16));
  EXPECT_EQ(s.planes[1][0], Dots(0, 0, 20, 16));
}

TEST_F(HalftoneStage, RefusedBufferQueryKeepsTheHeldLine) {
  // G 2: a band of 5 lines sends 4 and holds line 4. The next band's
  // output-group size query fails: that band is refused before any engine
  // work, and the held line still arrives at the page end.
  Front(2, 2, 0);
  ASSERT_EQ(CreateHt(1), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page p = TallPage(10);
  ASSERT_EQ(StartPage(p), VORN_OK) << Text();
  auto b1 = PatternBand(0, 5);
  ASSERT_EQ(Send(*b1), VORN_OK) << Text();
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ((*seen)[0].lineCount, 4);
  // Per band: conversion 0's size query, then the groups'.
  ht.Fail("HTIF_GetOutputBufferSize", 2, 1, VORN_ERR_MEMORY);
  auto b2 = PatternBand(5, 10);
  EXPECT_EQ(Send(*b2), VORN_ERR_MEMORY);
  EXPECT_EQ(seen->size(), 1u);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  ASSERT_EQ(seen->size(), 2u);
  const SeenSet& last = (*seen)[1];
  EXPECT_EQ(last.final, 1);
  EXPECT_EQ(last.firstLine, 4);
  EXPECT_EQ(last.lineCount, 1);
  ASSERT_EQ(last.planes.size(), 1u);
  EXPECT_EQ(last.planes[0][0], Dots(0, 4, 1, 0));
  EXPECT_EQ(last.planes[0][1], Dots(1, 4, 1, 0));
}

TEST_F(HalftoneStage, PagesAndBandsBeyondTheSizeLimitsAreRefused) {
  Front(2, 2);
  ASSERT_EQ(CreateHt(1), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page p = TallPage(100);
  // 1567 at 2^28: 100 lines at 720 dpi are 37,282,702 head lines, beyond
  // 2^24 a side.
  int32_t r = 1 << 28;
  ASSERT_EQ(VORN_PrvSetValue(handle, 1567, &r, 1), VORN_OK);
  EXPECT_EQ(StartPage(p), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "page of 64 x 37282702 head dots is beyond 16777216 dots a side\n");
  // 1567 at 10^6: the page of 138,888 lines fits, but its one band of
  // 138,890 output lines (rounded up to whole engine calls) is beyond 2^16.
  r = 1000000;
  ASSERT_EQ(VORN_PrvSetValue(handle, 1567, &r, 1), VORN_OK);
  ASSERT_EQ(StartPage(p), VORN_OK) << Text();
  auto band = PatternBand(0, 100);
  EXPECT_EQ(Send(*band), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "band of 64 x 138890 output dots is beyond 16777216 dots and 65536 lines\n");
  EXPECT_TRUE(seen->empty());
  // A band that fits still goes through on the same page.
  auto small = PatternBand(0, 40);
  EXPECT_EQ(Send(*small), VORN_OK) << Text();
}

TEST_F(HalftoneStage, FailedPositionResetAtContinuousJobEndIsReported) {
  // In a continuous job (777 = 1) the job end moves every engine back to
  // line 0. A refused move fails the job end with the halftone layer and a
  // kind byte, even when the engine's code has none; the engines are still
  // ended.
  const struct {
    int64_t fault;
    uint32_t kind, full;
  } cases[] = {{VORN_ERR_PARAM, VORN_ERR_PARAM, 0x0A100000u}, {1, VORN_ERR_INTERNAL, 0x7F100001u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    ht.Reset();
    Front(2, 2);
    ASSERT_EQ(CreateHt(1), VORN_OK) << Text();
    const int32_t continuous = 1;
    ASSERT_EQ(VORN_PrvSetValue(handle, 777, &continuous, 1), VORN_OK);
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
    Page p = TallPage(20);
    ASSERT_EQ(StartPage(p), VORN_OK) << Text();
    auto band = PatternBand(0, 20);
    ASSERT_EQ(Send(*band), VORN_OK) << Text();
    ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    ht.Fail("HTIF_SetVPosition", 1, 1, c.fault);
    EXPECT_EQ(VORN_EndJob(handle), c.kind);
    EXPECT_EQ(Full(c.kind), c.full);
    EXPECT_EQ(ht.LiveCount(), 0u);
    DeleteInstance();
  }
}

TEST_F(HalftoneStage, InkAmountPagesConvertWithoutDots) {
  // Spool type 2: conversion-only engines; each ink plane holds the input
  // bytes, one byte a pixel, on 4 threads.
  Front(2);
  ASSERT_EQ(CreateHt(4, 2), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page p = TallPage(40);
  ASSERT_EQ(StartPage(p), VORN_OK) << Text();
  EXPECT_EQ(ht.Calls("HTIF_Initialize").at(0).Record<HT_INIT_PARAM>(0).ht_mode, 0x10000001);
  auto band = PatternBand(0, 40);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  EXPECT_EQ(Stage()->bandThreadNum(), 4);
  EXPECT_GT(ht.CallCount("HTIF_DoConvertColor"), 0u);
  EXPECT_EQ(ht.CallCount("HTIF_DoHalftone"), 0u);
  ASSERT_EQ(seen->size(), 1u);
  const SeenSet& s = (*seen)[0];
  EXPECT_EQ(s.firstLine, 0);
  EXPECT_EQ(s.lineCount, 40);
  ASSERT_EQ(s.planes.size(), 1u);
  EXPECT_EQ(s.planes[0][0], band->planes[0]);
  EXPECT_EQ(s.planes[0][1], band->planes[1]);
}

// ---- Subtype table ----------------------------------------------------------

struct SubtypeCase {
  const char* what;
  SubtypeParams params;
  int32_t convNum;
  std::vector<std::vector<int32_t>> groups;
  std::vector<int32_t> table;
  int32_t used;
};

TEST(SubtypeTable, WorkedOutByHand) {
  const SubtypeCase cases[] = {
      // Group 0 {0, 1}, group 1 {1}: no pair rule (1 is not group 0's first
      // and group 0 has two); 0 -> 0 + 5, 1 -> 1 + 5; (5 mod 4) << 2 | 0x100
      // and (6 mod 4) << 2 | 0x100.
      {"two groups", {0x100, 4, 2, 5, 0}, 2, {{0, 1}, {1}}, {0x104, 0x108}, 2},
      // Reversed: 2 * 5 - e + 2 - 1 gives 6 and 5.
      {"two groups reversed", {0x100, 4, 2, 5, 1}, 2, {{0, 1}, {1}}, {0x108, 0x104}, 2},
      // Group 1 {0} takes group 0's first conversion by the pair rule (1 +
      // 0); group 0 then gives its next one 0.
      {"pair rule, first conversion", {0, 8, 0, 0, 0}, 2, {{0, 1}, {0}}, {1, 0}, 2},
      // Three conversions in group 0: groups 1 {2} and 2 {1} take theirs by
      // the pair rule.
      {"pair rule, three conversions", {0, 8, 0, 0, 0}, 3, {{0, 1, 2}, {2}, {1}}, {0, 2, 1}, 3},
      {"pair rule, reversed", {0, 8, 0, 0, 1}, 3, {{0, 1, 2}, {2}, {1}}, {2, 0, 1}, 3},
      // One group of two: the second takes its fallback (0); a conversion
      // of no group keeps the marker and becomes the base.
      {"fallback and no group", {0x40, 8, 1, 3, 0}, 3, {{0, 1}}, {0x46, 0x46, 0x40}, 1},
      // Modulus 1: every entry the base.
      {"modulus 1", {0x7, 1, 4, 9, 0}, 2, {{0, 1}, {1}}, {0x7, 0x7}, 2},
      // No groups: every conversion the counter.
      {"no groups", {0, 16, 0, 3, 0}, 2, {}, {3, 3}, 1},
  };
  for (const SubtypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const int32_t*> lists;
    std::vector<int32_t> counts;
    for (const auto& g : c.groups) {
      lists.push_back(g.data());
      counts.push_back(static_cast<int32_t>(g.size()));
    }
    std::vector<int32_t> table(static_cast<size_t>(c.convNum), -1);
    int32_t used = -1;
    ASSERT_EQ(BuildSubtypeTable(c.params, c.convNum, lists.data(), counts.data(),
                                static_cast<int32_t>(c.groups.size()), table.data(), &used),
              VORN_OK);
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(used, c.used);
  }
  int32_t table[11] = {};
  int32_t used = 0;
  EXPECT_EQ(BuildSubtypeTable({}, 11, nullptr, nullptr, 0, table, &used), VORN_ERR_PARAM);
  SubtypeParams zero;
  zero.modulus = 0;
  EXPECT_EQ(BuildSubtypeTable(zero, 1, nullptr, nullptr, 0, table, &used), VORN_ERR_PARAM);
}

TEST_F(HalftoneStage, SubtypesReachTheEnginesAndTheCounterAdvancesInRepeatMode) {
  vorn::fixtures::PrintModeBuilder doc = HtDocument();
  doc.Param(vorn::fixtures::IntParam(1560, 0x100));
  doc.Param(vorn::fixtures::IntParam(1571, 4));
  doc.Param(vorn::fixtures::IntParam(1583, 2));
  Front();
  ASSERT_EQ(CreateHt(1, 0, "", "./ht.plx", doc), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  auto page = [&]() {
    Page p = TallPage(20);
    EXPECT_EQ(StartPage(p), VORN_OK) << Text();
    auto band = PatternBand(0, 20);
    EXPECT_EQ(Send(*band), VORN_OK) << Text();
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  };
  // Outside repeat mode the counter is 0 at every page: (0 mod 4) << 2 |
  // 0x100. In repeat mode it starts at 0 and advances by one a page.
  page();
  ASSERT_EQ(VORN_StartRepeatMode(handle), VORN_OK) << Text();
  page();
  ASSERT_EQ(VORN_DoRepeat(handle), VORN_OK) << Text();
  page();
  ASSERT_EQ(VORN_DoRepeat(handle), VORN_OK) << Text();
  page();
  std::vector<int32_t> subtypes;
  for (const auto& call : ht.Calls("HTIF_Initialize")) {
    subtypes.push_back(call.Record<HT_INIT_PARAM>(0).cmm_subtype_proper);
  }
  EXPECT_EQ(subtypes, (std::vector<int32_t>{0x100, 0x100, 0x104, 0x108}));
  // The later pages initialise the engines they made first.
  const auto calls = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].arg[0], 0);
  EXPECT_EQ(calls[1].arg[0], static_cast<int64_t>(reinterpret_cast<uintptr_t>(calls[0].handle)));
  const HT_INIT_PARAM first = calls[0].Record<HT_INIT_PARAM>(0);
  EXPECT_EQ(first.ht_mode, 3);
  EXPECT_EQ(first.front_kind, 0);
  EXPECT_EQ(first.ht_conv_index, 0);
  EXPECT_EQ(first.image_info_num, 1);
  EXPECT_EQ(first.conv_info_num, 1);
  EXPECT_EQ(first.reserved1[0], 0);
  EXPECT_EQ(first.reserved1[1], -1);
  EXPECT_EQ(first.reserved1[4], -1);
  EXPECT_EQ(first.reserved1[5], 0);
  EXPECT_NE(first.get_value_func, nullptr);
  EXPECT_NE(first.set_value_func, nullptr);
  EXPECT_NE(first.message_buffer, nullptr);
}

}  // namespace
