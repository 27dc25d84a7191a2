// The logic engine object: creation with its chip layout, the page start
// with the ink order, the pass sequence and the pass descriptor of the
// interleave schemes, and the head and page-end queries.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "tests/weave/engine_service.h"
#include "tests/weave/switching_scheme.h"
#include "weave/engine/tx_logic.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;

// A parsed resource and the logic object made from it.
struct Logic {
  explicit Logic(const fixtures::WeaveDescription& d, int16_t correction = 0) {
    service.resources[256] = d.Plain();
    TX_IDENTIFIER id{};
    EXPECT_EQ(TX_ResourceCreate(&res, &id, &service.table), 0);
    if (res != nullptr) rc = TX_CreateLogic(&logic, correction, &service.table, res);
  }
  ~Logic() {
    TX_DeleteLogic(logic);
    TX_ResourceDestroy(res);
    EXPECT_EQ(service.live, 0);
  }
  int32_t Page(int32_t page_end, std::vector<uint8_t> inks, int32_t* start = nullptr) {
    int32_t offset = 0;
    return TX_LogicStartPage(logic, page_end, static_cast<int16_t>(inks.size()), inks.data(), 0,
                             start != nullptr ? start : &offset);
  }

  EngineService service;
  TX_RESOURCE* res = nullptr;
  TX_LOGIC* logic = nullptr;
  int32_t rc = -1;
};

using Row = std::tuple<int32_t, int, int>;  // position, first row, end row

// Every pass of the page for chip 0 and page ink 0, until NextPass reports done.
std::vector<Row> Passes(TX_LOGIC* logic) {
  std::vector<Row> rows;
  int32_t position = 0;
  EXPECT_EQ(TX_LogicStartPasses(logic, 0, &position), 0);
  for (uint8_t done = 0; !done && rows.size() < 100;) {
    EXPECT_EQ(TX_LogicBeginPass(logic), 0);
    TX_PASS_INFO* d = nullptr;
    TX_LogicGetPassInfo(logic, 0, 0, &d);
    rows.emplace_back(d->position, d->first_row, d->end_row);
    EXPECT_EQ(TX_LogicNextPass(logic, &position, &done), 0);
  }
  return rows;
}

TEST(WeaveLogic, SchemesDescribeEveryPassOfThePage) {
  struct Case {
    fixtures::WeaveDescription scheme;
    int32_t page_end;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      // 4 nozzles at pitch 1, feed 4: lines 0-3 and 4-7.
      {fixtures::WeaveSchemeOnePass({1}, 1), 8, {{0, 0, 4}, {4, 0, 4}}},
      // 3 nozzles at pitch 2 from -3: the first pass prints only line 1 (row
      // 2), the last only line 6 (row 0), line 8 is past the page.
      {fixtures::WeaveSchemeTwoPass({1}, 1), 8, {{-3, 2, 3}, {0, 0, 3}, {3, 0, 3}, {6, 0, 1}}},
      // 4 nozzles at pitch 4: the four passes from 16 reach line 20 with row 1.
      {fixtures::WeaveSchemeFourPass({1}, 1),
       20,
       {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {16, 0, 1}, {17, 0, 1}, {18, 0, 1}, {19, 0, 1}}},
  };
  for (const Case& c : cases) {
    Logic l(c.scheme);
    ASSERT_EQ(l.rc, 0);
    ASSERT_EQ(l.Page(c.page_end, {1}), 0);
    EXPECT_EQ(Passes(l.logic), c.rows) << c.page_end;
    // Done stays done.
    int32_t position = 0;
    uint8_t done = 0;
    const int32_t last = TX_LogicGetPassPosition(l.logic);
    EXPECT_EQ(TX_LogicNextPass(l.logic, &position, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(TX_LogicGetPassPosition(l.logic), last);
    EXPECT_TRUE(TX_LogicIsLastPass(l.logic));
    TX_LogicResetRegions(l.logic);
  }
}

TEST(WeaveLogic, DescriptorFollowsThePrintLimits) {
  Logic l(fixtures::WeaveSchemeTwoPass({1}, 1));
  ASSERT_EQ(l.Page(8, {1}), 0);
  int32_t position = 0;
  ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
  EXPECT_EQ(position, -3);
  const TX_PASS_RECORD& pr = l.logic->lr.pass;
  TX_PASS_INFO* d = nullptr;
  TX_LogicGetPassInfo(l.logic, 0, 0, &d);
  // The top limit 0 lifts the first row to 2 (line 1); the row pointers
  // move with it.
  EXPECT_EQ(d->first_row, 2);
  EXPECT_EQ(d->p_nozzle_index, pr.p_nozzle_index + 2);
  EXPECT_EQ(d->p_nozzle_chip, pr.p_nozzle_chip + 2);
  EXPECT_EQ(d->p_nozzle_mask, pr.p_nozzle_mask + 2);
  EXPECT_EQ(d->p_nozzle_kind, pr.p_nozzle_kind + 2);
  // One chip: empty neighbour ranges and no overlap buffers.
  EXPECT_EQ(d->chip, 0);
  EXPECT_EQ(d->nozzle_count, 3);
  EXPECT_EQ(d->prev_end - d->prev_first, 0);
  EXPECT_EQ(d->next_end - d->next_first, 0);
  EXPECT_EQ(d->p_prev_overlap, nullptr);
  EXPECT_EQ(d->p_next_overlap, nullptr);
  EXPECT_EQ(d->layer_split, 0);
  EXPECT_EQ(d->layer_split_kind, 2);

  // A top limit at line 4 lies below every row of the pass (lines -3, -1,
  // 1): the descriptor is empty.
  TX_LogicSetPrintLimits(l.logic, 4, -1);
  TX_LogicGetPassInfo(l.logic, 0, 0, &d);
  EXPECT_EQ(d->first_row, 0);
  EXPECT_EQ(d->end_row, 0);
  TX_LogicSetPrintLimits(l.logic, 0, -1);
  EXPECT_EQ(l.logic->lr.region.bottom_print_limit, 8);
  TX_LogicSetPrintLimits(l.logic, -1, 2);
  EXPECT_EQ(l.logic->lr.region.top_print_limit, 0);
  TX_LogicGetPassInfo(l.logic, 0, 0, &d);
  EXPECT_EQ(std::make_tuple(d->first_row, d->end_row), std::make_tuple(2, 3));  // line 1 < 2
  TX_LogicResetRegions(l.logic);
}

// Two chips of 4 nozzles.
fixtures::WeaveDescription TwoChips(int16_t overlap) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1);
  d.nozzles = {4, 4};
  d.overlaps = {overlap};
  d.units[0].chip_bytes = {0, 0};
  d.units[0].ink_bytes = {1, 1};
  return d;
}

TEST(WeaveLogic, CreationLaysOutTheChips) {
  {
    Logic l(fixtures::WeaveSchemeOnePass({1}, 1));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.logic->lr.chips.chip_count, 1);
    EXPECT_EQ(l.logic->lr.chips.p_start_row, nullptr);
    EXPECT_EQ(l.logic->lr.chips.p_overlap, nullptr);
    // The tables now belong to the logic object.
    EXPECT_EQ(l.res->nozzle_table, nullptr);
    EXPECT_EQ(l.res->row_table_a, nullptr);
  }
  {
    Logic l(TwoChips(0));
    ASSERT_EQ(l.rc, 0);
    const TX_LOGIC_CHIPS& c = l.logic->lr.chips;
    EXPECT_EQ(c.p_start_row[0], 0);
    EXPECT_EQ(c.p_start_row[1], 4);
    EXPECT_EQ(c.p_overlap_buffer[0], nullptr);
    EXPECT_EQ(TX_HeadNozzleSpan(l.logic), 8);
  }
  {
    Logic l(TwoChips(2));
    ASSERT_EQ(l.rc, 0);
    const TX_LOGIC_CHIPS& c = l.logic->lr.chips;
    EXPECT_EQ(c.p_start_row[1], 2);
    EXPECT_EQ(c.p_overlap[0].first, 2);
    EXPECT_EQ(c.p_overlap[0].end, 4);
    ASSERT_NE(c.p_overlap_buffer[0], nullptr);
    EXPECT_EQ(c.p_overlap_buffer[0][0], 0);
    EXPECT_EQ(c.p_overlap_buffer[0][1], 0);
    EXPECT_EQ(TX_HeadNozzleSpan(l.logic), 6);
  }
}

TEST(WeaveLogic, FailedAllocationsGiveTheirCodeAndFreeEverything) {
  // Creation: object, page ink record, chip keys, then the overlap arrays and buffer.
  const std::vector<int32_t> expected = {3001, 3001, 3004, 3005, 3005, 3005, 3005};
  for (size_t n = 1; n <= expected.size() + 1; ++n) {
    Logic l(TwoChips(2));
    ASSERT_EQ(l.rc, 0);
    TX_DeleteLogic(l.logic);
    l.logic = nullptr;
    l.service.fail_at = static_cast<int>(n);
    TX_LOGIC* logic = reinterpret_cast<TX_LOGIC*>(1);
    const int32_t rc = TX_CreateLogic(&logic, 0, &l.service.table, l.res);
    l.service.fail_at = 0;
    if (n <= expected.size()) {
      EXPECT_EQ(rc, expected[n - 1]) << n;
      EXPECT_EQ(logic, nullptr);
    } else {
      EXPECT_EQ(rc, 0);
      l.logic = logic;
    }
  }
  // Page start and set-up.
  for (int n = 1; n <= 8; ++n) {
    Logic l(fixtures::WeaveSchemeTwoPass({1, 2}, 1));
    ASSERT_EQ(l.rc, 0);
    l.service.fail_at = n;
    int32_t rc = l.Page(8, {1, 2});
    int32_t position = 0;
    if (rc == 0) rc = TX_LogicStartPasses(l.logic, 0, &position);
    l.service.fail_at = 0;
    if (n <= 2) {
      EXPECT_EQ(rc, 3001) << n;
    } else if (n == 3) {
      EXPECT_EQ(rc, 3002) << n;
    } else if (rc != 0) {
      EXPECT_EQ(rc, 3003) << n;
    }
    TX_LogicResetRegions(l.logic);
  }
}

TEST(WeaveLogic, PageStartOrdersTheHeads) {
  {
    // Equal base offsets without correction: offset 0, rank 0.
    Logic l(fixtures::WeaveSchemeOnePass({1, 2, 3}, 1));
    ASSERT_EQ(l.Page(8, {3, 1, 2}), 0);
    const TX_INK_ORDER& io = l.logic->ink_order;
    EXPECT_EQ(io.head_count, 3);
    for (int h = 0; h < 3; ++h) {
      EXPECT_EQ(io.offset[h], 0);
      EXPECT_EQ(io.group_rank[h], 0);
    }
    // Reverse block order: ink_count - 1 - index in ink_list.
    EXPECT_EQ(l.logic->page_inks->reverse_order[0], 0);
    EXPECT_EQ(l.logic->page_inks->reverse_order[1], 2);
    EXPECT_EQ(l.logic->page_inks->reverse_order[2], 1);
  }
  {
    // Bases 0, 5, 5, 9: offsets -base with the largest (head 0) already 0;
    // ranks 0, 1, 1, 2.
    fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1, 2, 3, 4}, 1);
    d.units[0].ink_values = {0, 5, 5, 9};
    Logic l(d);
    ASSERT_EQ(l.Page(8, {1, 2, 3, 4}), 0);
    const TX_INK_ORDER& io = l.logic->ink_order;
    EXPECT_EQ(std::vector<int>(io.offset, io.offset + 4), (std::vector<int>{0, -5, -5, -9}));
    EXPECT_EQ(std::vector<int>(io.group_rank, io.group_rank + 4), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(io.top_head, 3);
    EXPECT_EQ(io.low_head, 0);
    EXPECT_EQ(TX_LogicGetTopInkOffset(l.logic), -9);
    EXPECT_EQ(TX_LogicGetInkGroup(l.logic, 3), 2);
    EXPECT_EQ(io.min_start_ink, 3);
  }
  {
    // Correction 1000 with row kinds 2 and 0 at 360 lines per inch: ink 2
    // gets q = (2 - 0) x 1000 x 10 / 2 = 10000, x 360 / 25400 = 141, (141 + 5)
    // / 10 = 14 lines; normalised, ink 1 sits 14 lines above it.
    fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1, 2}, 1);
    d.row_kinds = {2, 0};
    d.units[0].sources[0].flags = 1u << 12;
    {
      Logic l(d, 1000);
      ASSERT_EQ(l.Page(8, {1, 2}), 0);
      const TX_INK_ORDER& io = l.logic->ink_order;
      EXPECT_EQ(io.offset[0], -14);
      EXPECT_EQ(io.offset[1], 0);
      EXPECT_EQ(io.group_rank[0], 0);
      EXPECT_EQ(io.group_rank[1], 0);
    }
    // A correction of 0 leaves the offsets alone (the service is one per test object).
    Logic plain(d, 0);
    ASSERT_EQ(plain.Page(8, {1, 2}), 0);
    EXPECT_EQ(plain.logic->ink_order.offset[0], 0);
  }
  {
    Logic l(fixtures::WeaveSchemeOnePass({1, 2}, 1));
    EXPECT_EQ(l.Page(8, {1, 7}), 3020);
    EXPECT_EQ(l.Page(8, std::vector<uint8_t>(33, 1)), 3041);
    EXPECT_EQ(l.Page(8, {2}), 0);
  }
}

TEST(WeaveLogic, QueriesReportTheirCodes) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeTwoPass({1}, 1);
  d.units[0].sources[0].head_select = static_cast<uint32_t>(-2);
  d.units[0].sources[0].head_start = static_cast<uint32_t>(-1);
  Logic l(d);
  ASSERT_EQ(l.Page(8, {1}), 0);
  int32_t position = 0;
  ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
  uint32_t layer = 1;
  EXPECT_EQ(TX_LogicGetLayerTable(l.logic, &layer), 3034);
  int32_t v = 0, w = 0;
  EXPECT_EQ(TX_LogicGetHeadSelect(l.logic, &v), 3038);
  EXPECT_EQ(TX_LogicGetHeadStart(l.logic, &v, &w), 3035);
  EXPECT_EQ(TX_LogicCheckNozzleTable(l.logic, 1, 0), 3040);
  EXPECT_EQ(TX_LogicCheckNozzleTable(l.logic, 0, 0), 0);
  // Head arrangement -1: no pass is resolved.
  EXPECT_EQ(TX_LogicGetFirstPrintLine(l.logic, &v), 0);
  EXPECT_EQ(v, 0x7FFFFFFF);
  // Mode slot 2 names no mode.
  EXPECT_EQ(TX_LogicStartPasses(l.logic, 2, &position), 3019);
  TX_LogicResetRegions(l.logic);
}


// A scheme with a bottom region taken from a pass list: the middle pattern
// ends at page end - 9, a code-5 pattern continues it to page end - 1 and a
// bottom pattern of the same feed starts at page end - 8. With the one-pass
// scheme on a page of 16: middle passes at 0 and 4, extra passes at 8 and
// 12 (groups 1 and 2) and bottom passes at 8, 12 and 16.
fixtures::WeaveDescription BottomScheme(std::vector<int16_t> extra_groups = {1, 2},
                                        fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1),
                                        int32_t bottom_last = 16) {
  fixtures::WeaveMode& m = d.modes[0];
  m.patterns[0].last_position = -9;
  fixtures::WeavePattern x = m.patterns[0];
  x.code = 5;
  x.last_position = -1;
  x.groups = std::move(extra_groups);
  x.subs = {3};
  fixtures::WeavePattern z = m.patterns[0];
  z.code = 2;
  z.first_position = -8;
  z.last_position = bottom_last;
  m.patterns.push_back(x);
  m.patterns.push_back(z);
  return d;
}

using Slot = std::tuple<int, int, int, int>;  // first, end, group, sub

std::vector<Slot> PassList(const TX_LOGIC* logic, int count) {
  std::vector<Slot> r;
  for (int i = 0; i < count; ++i) {
    const TX_PASS_SLOT& s = logic->lr.region.p_pass_list[i];
    r.emplace_back(s.first_nozzle, s.end_nozzle, s.group, s.sub);
  }
  return r;
}

TEST(WeaveLogic, BottomRegionComesFromThePassList) {
  struct Case {
    const char* what;
    fixtures::WeaveDescription d;
    int32_t page_end;
    int32_t middle, extra;
    std::vector<Slot> slots;
    int32_t bottom;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      // The bottom passes at 8 and 12 take the extra rows whole, with their
      // groups; the pass at 16 finds no row and stays empty, so the
      // shortening ends the region after the pass at 12.
      {"one pass",
       BottomScheme(),
       16,
       2,
       2,
       {{0, 4, 1, 3}, {0, 4, 2, 3}, {0, 0, 0, 0}},
       2,
       {{0, 0, 4}, {4, 0, 4}, {8, 0, 4}, {12, 0, 4}}},
      // Pitch 2, 3 nozzles, feed 3, origin 3, page end 14: middle passes at
      // -3, 0, 3, extra passes at 6, 9, 12, bottom passes at 6, 9, 12 (to
      // line 13). Each bottom pass takes its extra row whole; the last
      // prints only line 12 before the page end.
      {"two pass",
       BottomScheme({1}, fixtures::WeaveSchemeTwoPass({1}, 1), 0),
       14,
       3,
       3,
       {{0, 3, 1, 3}, {0, 3, 1, 3}, {0, 3, 1, 3}},
       3,
       {{-3, 2, 3}, {0, 0, 3}, {3, 0, 3}, {6, 0, 3}, {9, 0, 3}, {12, 0, 1}}},
  };
  for (const Case& c : cases) {
    Logic l(c.d);
    ASSERT_EQ(l.rc, 0) << c.what;
    ASSERT_EQ(l.Page(c.page_end, {1}), 0) << c.what;
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0) << c.what;
    const TX_REGION_STATE& rs = l.logic->lr.region;
    EXPECT_EQ(rs.middle_passes, c.middle) << c.what;
    EXPECT_EQ(rs.extra_passes, c.extra) << c.what;
    EXPECT_EQ(PassList(l.logic, static_cast<int>(c.slots.size())), c.slots) << c.what;
    EXPECT_EQ(rs.bottom_passes, c.bottom) << c.what;
    // The work lists are gone once the lists are built.
    EXPECT_EQ(rs.p_work_list, nullptr);
    EXPECT_EQ(rs.p_code5_list, nullptr);
    TX_LogicResetRegions(l.logic);
    EXPECT_EQ(Passes(l.logic), c.rows) << c.what;
    TX_LogicResetRegions(l.logic);
  }
}

TEST(WeaveLogic, FirstPrintLineOfTheBottom) {
  fixtures::WeaveDescription d = BottomScheme();
  d.units[0].sources[0].head_arrangement = 0;
  Logic l(d);
  ASSERT_EQ(l.Page(16, {1}), 0);
  int32_t position = 0;
  ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
  // Row 0 of the first bottom pass.
  int32_t line = 0;
  EXPECT_EQ(TX_LogicGetFirstPrintLine(l.logic, &line), 0);
  EXPECT_EQ(line, 8);
  // With a top limit below every row no chip prints in that pass.
  TX_LogicSetPrintLimits(l.logic, 1000, -1);
  EXPECT_EQ(TX_LogicGetFirstPrintLine(l.logic, &line), 3037);
  TX_LogicResetRegions(l.logic);
}

TEST(WeaveLogic, LayerSplitRepeatsTheBottomRows) {
  struct Case {
    uint8_t repeat;
    std::vector<Slot> slots;
    int bottom;
    std::vector<int> clear;
  };
  // Both extra passes in group 1. Repeat 3 keeps (3 - 1) x 1 rows of the
  // group: both slots fill; their counters run 1, 2, so only the first is
  // cleared (1 < 3 - 1). Repeat 2 keeps one: the second slot stays empty and
  // the region ends after the first.
  const Case cases[] = {
      {3, {{0, 4, 1, 3}, {0, 4, 1, 3}}, 2, {1, 0}},
      {2, {{0, 4, 1, 3}, {0, 0, 0, 0}}, 1, {0}},
  };
  for (const Case& c : cases) {
    fixtures::WeaveDescription d = BottomScheme({1});
    d.units[0].layer_split = c.repeat;
    Logic l(d);
    ASSERT_EQ(l.Page(16, {1}), 0);
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
    const TX_REGION_STATE& rs = l.logic->lr.region;
    EXPECT_EQ(PassList(l.logic, 2), c.slots) << int{c.repeat};
    ASSERT_EQ(rs.bottom_passes, c.bottom);
    ASSERT_NE(rs.p_layer_split, nullptr);
    EXPECT_EQ(std::vector<int>(rs.p_layer_split->p_clear, rs.p_layer_split->p_clear + c.bottom), c.clear);
    // The middle pattern's feed of 4 fills its span of 4: x = 0, a first
    // part of all 4 rows, of kind 3.
    TX_PASS_INFO* info = nullptr;
    TX_LogicGetPassInfo(l.logic, 0, 0, &info);
    EXPECT_EQ(std::make_tuple(int{info->layer_split}, int{info->layer_split_kind}, info->layer_split_value),
              std::make_tuple(1, 3, 4));
    TX_LogicResetRegions(l.logic);
  }
}

TEST(WeaveLogic, PageSetUpCodes) {
  {
    // A bottom region without extra passes to take its rows from.
    fixtures::WeaveDescription d = BottomScheme();
    d.modes[0].patterns.erase(d.modes[0].patterns.begin() + 1);
    Logic l(d);
    ASSERT_EQ(l.Page(16, {1}), 0);
    int32_t position = 0;
    EXPECT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 3021);
    TX_LogicResetRegions(l.logic);
  }
  // Every allocation of the set-up in turn: the pattern copy (3002), the
  // pass arrays (3003), the nozzle table's maps (its own codes), the pass
  // list and the work list (3003), until it succeeds.
  std::vector<int32_t> codes;
  for (int n = 1; n <= 20 && (codes.empty() || codes.back() != 0); ++n) {
    Logic l(BottomScheme());
    ASSERT_EQ(l.Page(16, {1}), 0);
    l.service.fail_at = n;
    int32_t position = 0;
    codes.push_back(TX_LogicStartPasses(l.logic, 0, &position));
    l.service.fail_at = 0;
    if (codes.back() == 0) {
      EXPECT_EQ(l.logic->lr.region.bottom_passes, 2);
    }
    TX_LogicResetRegions(l.logic);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{3002, 3003, 3003, 3003, 3003, 3003, 3003, 8006, 8007, 8006, 8007, 3003,
                                         3003, 0}));
}


TEST(WeaveLogic, PageEndQueriesReportTheirCodes) {
  using Query = int32_t (*)(TX_LOGIC*);
  const Query tail = [](TX_LOGIC* l) {
    int32_t position = 0, remaining = 0;
    return TX_LogicGetPageTail(l, &position, &remaining);
  };
  const Query end_feed = [](TX_LOGIC* l) {
    int32_t feed = 0;
    const int32_t rc = TX_LogicGetEndFeed(l, &feed);
    return rc != 0 ? rc : 100 + feed;
  };
  const Query last_line = [](TX_LOGIC* l) {
    int32_t line = 0;
    const int32_t rc = TX_LogicGetLastLine(l, &line);
    return rc != 0 ? rc : 100 + line;
  };
  const Query first_line = [](TX_LOGIC* l) {
    int32_t line = 0;
    return TX_LogicGetFirstPrintLine(l, &line);
  };
  using Tweak = void (*)(TX_LOGIC*);
  const Tweak none = [](TX_LOGIC*) {};
  struct Case {
    const char* what;
    fixtures::WeaveDescription d;
    int32_t page_end;
    Tweak tweak;
    Query query;
    int32_t expected;
  };
  fixtures::WeaveDescription flag0 = fixtures::WeaveSchemeOnePass({1}, 1);
  flag0.modes[0].flags = 1;
  fixtures::WeaveDescription bottom_flag0 = BottomScheme();
  bottom_flag0.modes[0].flags = 1;
  fixtures::WeaveDescription bottom_late = bottom_flag0;
  bottom_late.modes[0].phase_a[0].value = 1;  // the bottom pattern one line later, at 9
  fixtures::WeaveDescription arranged = fixtures::WeaveSchemeOnePass({1}, 1);
  arranged.units[0].sources[0].head_arrangement = 0;
  const Case cases[] = {
      // Page end 8, head span 4: the bottom pass lies at 8 - 3 = 5, reached
      // by middle pass 2 of two.
      {"tail beyond its region", fixtures::WeaveSchemeOnePass({1}, 1), 8, none, tail, 3017},
      {"tail with a middle pass", fixtures::WeaveSchemeOnePass({1}, 1), 7, none, tail, 0},
      {"tail above the bottom pattern", fixtures::WeaveSchemeOnePass({1}, 1), 2, none, tail, 3022},
      {"tail without a bottom pattern", fixtures::WeaveSchemeOnePass({1}, 1), 8,
       [](TX_LOGIC* l) { l->lr.region.mode.p_pattern[0].code = 0; }, tail, 3018},
      // With mode flag bit 0 the end feed resolves the pass after the middle.
      {"end feed past the last pass", flag0, 8, none, end_feed, 3029},
      {"end feed into the bottom", bottom_flag0, 16, none, end_feed, 100 + 4 - 8 + 4},
      {"end feed back up the page", bottom_late, 16, none, end_feed, 3028},
      {"last line of the middle", BottomScheme(), 16, none, last_line, 100 + 4},
      {"switching without a lower transition", BottomScheme(), 16,
       [](TX_LOGIC* l) { l->lr.region.switch_passes = 1; }, last_line, 3026},
      {"last line unresolvable", BottomScheme(), 16,
       [](TX_LOGIC* l) {
         l->lr.region.mode.mode_flags |= 0x100;  // folding without a cycle
         l->lr.cycle_passes = 0;
       },
       last_line, 3027},
      {"first line past the last pass", arranged, 8, none, first_line, 3036},
  };
  for (const Case& c : cases) {
    Logic l(c.d);
    ASSERT_EQ(l.rc, 0) << c.what;
    ASSERT_EQ(l.Page(c.page_end, {1}), 0) << c.what;
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0) << c.what;
    c.tweak(l.logic);
    EXPECT_EQ(c.query(l.logic), c.expected) << c.what;
    TX_LogicResetRegions(l.logic);
  }
}


TEST(WeaveLogic, FoldingAndWindowedModesRecountTheBottom) {
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t page_end;
    int32_t middle, bottom;
  };
  // The bottom pattern alone would give 3 passes (8, 12, 16) on a page of
  // 16 and 4 (4, 8, 12, 16) on a page of 12.
  const Case cases[] = {
      // Code-22 passes from 8 whose first row lies before 16: 8 and 12.
      {"windowed", 0x200, 16, 2, 2},
      // Middle passes from pass 1 (at 4) before line 12: 4 and 8, less the
      // one middle pass.
      {"folding", 0x100, 12, 1, 2},
  };
  for (const Case& c : cases) {
    fixtures::WeaveDescription d = BottomScheme();
    d.modes[0].flags = c.flags;
    if (c.flags & 0x200) {
      fixtures::WeavePattern w = d.modes[0].patterns[2];
      w.code = 22;
      d.modes[0].patterns.push_back(w);
    }
    Logic l(d);
    ASSERT_EQ(l.rc, 0) << c.what;
    ASSERT_EQ(l.Page(c.page_end, {1}), 0) << c.what;
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0) << c.what;
    EXPECT_EQ(l.logic->lr.region.middle_passes, c.middle) << c.what;
    EXPECT_EQ(l.logic->lr.region.bottom_passes, c.bottom) << c.what;
    EXPECT_EQ(l.logic->lr.region.p_pass_list, nullptr) << c.what;
    TX_LogicResetRegions(l.logic);
  }
}

TEST(WeaveLogic, WindowsOfThePageAreItsOwn) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1);
  d.modes[0].flags = 0x200;
  d.modes[0].patterns[0].window_first_mode = 2;
  d.modes[0].patterns[0].window_first_value = static_cast<uint32_t>(-3);
  d.modes[0].patterns[0].window_last_mode = 1;
  d.modes[0].patterns[0].window_last_value = 40;
  Logic l(d);
  ASSERT_EQ(l.rc, 0);
  for (const int32_t page_end : {8, 20}) {
    ASSERT_EQ(l.Page(page_end, {1}), 0);
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
    const TX_PATTERN_WINDOW& w = *l.logic->lr.region.mode.p_pattern[0].p_window;
    EXPECT_EQ(w.window_first, page_end - 3);
    EXPECT_EQ(w.window_end, 40);
    // The parsed mode keeps its window as read.
    const TX_PATTERN_WINDOW& parsed = *l.logic->block->modes[0].p_pattern[0].p_window;
    EXPECT_NE(&parsed, &w);
    EXPECT_EQ(parsed.window_first, 0);
    TX_LogicResetRegions(l.logic);
  }
}

TEST(WeaveLogic, NozzleTableForwarding) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1, 2}, 1);
  // Two nozzles per ink; substitution rows {5, 6} (ink row 0) and {7, 5}.
  d.units[0].nozzle_table = fixtures::WeaveNozzleData{2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, {5, 6, 7, 5}};
  Logic l(d);
  ASSERT_EQ(l.rc, 0);
  ASSERT_TRUE(TX_LogicHasInkSubstitution(l.logic));
  // ink_list {1, 2} is stored reversed, so row 0 serves ink 2 and row 1 ink 1.
  const uint8_t page_codes[] = {6, 7};
  ASSERT_EQ(TX_LogicSetInkSubstitution(l.logic, 2, page_codes), 0);
  ASSERT_EQ(TX_LogicGetSubstitutionCount(l.logic), 2);
  EXPECT_EQ(TX_LogicGetSubstitutedInk(l.logic, 0), 2);
  EXPECT_EQ(TX_LogicGetSubstitutedInk(l.logic, 1), 1);
  // The page inks are the substituted ones.
  ASSERT_EQ(l.Page(8, {9, 9}), 0);
  EXPECT_EQ(l.logic->page_inks->codes[0], 2);
  EXPECT_EQ(l.logic->page_inks->codes[1], 1);
  // Code 6 sits at nozzle 1 of row 0: slot 2 x 1 + 0 := 0 x 10 + 3; code 7
  // at nozzle 0 of row 1: slot 1 := 1 x 10 + 3.
  const uint32_t* slots = TX_LogicFeedNozzleTable(l.logic, 10, 3);
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(slots, slots + 4), (std::vector<uint32_t>{0, 13, 3, 0}));
  const uint8_t unknown[] = {8};
  EXPECT_EQ(TX_LogicSetInkSubstitution(l.logic, 1, unknown), 8009);

  // The range provider reaches the table only in windowed modes.
  const TX_RANGE_PROVIDER provider{};
  EXPECT_EQ(TX_LogicCheckNozzleTable(l.logic, 0, &provider), 0);
  EXPECT_EQ(l.logic->nozzle_table->provider, nullptr);
  TX_LogicResetRegions(l.logic);
}

TEST(WeaveLogic, WindowedModesHandTheTableTheirRanges) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1);
  d.modes[0].flags = 0x200;
  Logic l(d);
  ASSERT_EQ(l.rc, 0);
  const TX_RANGE_PROVIDER provider{};
  EXPECT_EQ(TX_LogicCheckNozzleTable(l.logic, 1, &provider), 3040);
  EXPECT_EQ(TX_LogicCheckNozzleTable(l.logic, 0, &provider), 0);
  EXPECT_EQ(l.logic->nozzle_table->provider, &provider);
}


TEST(WeaveLogic, ChipsPrintOnlyTheirResponsibility) {
  // Two chips of 4 without overlap; the middle pattern uses head rows 3 to
  // 7, and chip 1's pattern (operation 16) gives it the key range 0 to 2, so
  // chip 0's responsibility ends at row 2, before the first used row.
  fixtures::WeaveDescription d = TwoChips(0);
  fixtures::WeavePattern& m = d.modes[0].patterns[0];
  m.feeds = {8};
  m.ranges = {{3, 8}};
  fixtures::WeavePattern chip1 = m;
  chip1.code = 216;
  chip1.ranges = {{0, 2}};
  d.modes[0].patterns.push_back(chip1);
  d.modes[0].phase_a[0].length = 8;
  Logic l(d);
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.Page(8, {1}), 0);
  int32_t position = 0;
  ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
  ASSERT_EQ(TX_LogicBeginPass(l.logic), 0);
  TX_PASS_INFO* info = nullptr;
  TX_LogicGetPassInfo(l.logic, 0, 0, &info);
  EXPECT_EQ(std::make_tuple(info->chip, info->position, info->first_row, info->end_row),
            std::make_tuple(int16_t{0}, 0, int16_t{0}, int16_t{0}));
  // Chip 1 starts at head row 4 (line 4) and prints its rows 0 to 3.
  TX_LogicGetPassInfo(l.logic, 1, 0, &info);
  EXPECT_EQ(std::make_tuple(info->chip, info->position, info->first_row, info->end_row),
            std::make_tuple(int16_t{1}, 4, int16_t{0}, int16_t{4}));
  EXPECT_EQ(info->prev_first, -4);
  EXPECT_EQ(info->prev_end, -2);
  EXPECT_EQ(info->p_prev_overlap, nullptr);
  TX_LogicResetRegions(l.logic);
}


TEST(WeaveLogic, MiddleCountWithoutABottomRegion) {
  // The middle pattern ends at line 7 of a page of 16 (passes 0 and 4) and
  // no pattern follows it. Shortened from that count, the passes whose first
  // row lies before the page end run to pass 2 (line 8): three passes. With
  // a second head 3 lines higher (ext -3) the count is first taken from
  // line -3 (passes -3, 1, 5: three), and from pass 3 (line 12) on: four.
  struct Case {
    std::vector<int16_t> ink_values;
    int32_t middle;
  };
  const Case cases[] = {{{0, 0}, 3}, {{0, 3}, 4}};
  for (const Case& c : cases) {
    fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1, 2}, 1);
    d.modes[0].patterns[0].last_position = -9;
    d.units[0].ink_values = c.ink_values;
    Logic l(d);
    ASSERT_EQ(l.Page(16, {1, 2}), 0);
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
    EXPECT_EQ(l.logic->lr.region.middle_passes, c.middle) << c.ink_values[1];
    EXPECT_EQ(l.logic->lr.region.bottom_passes, 0);
    TX_LogicResetRegions(l.logic);
  }
}


TEST(WeaveLogic, SwitchingRegionTakesItsRowsFirst) {
  // One-pass scheme on a page of 20 with a switching region: middle passes
  // at 0, 4, 8 (to line 11), one switching pass at 12 whose last row (the
  // code-12 pattern's width 1, mask 5) is a layer row, code-5 extra passes at
  // 12 and 16, and one bottom pass at 16.
  Logic l(SwitchingRegionScheme());
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.Page(20, {1}), 0);
  int32_t position = 0;
  ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
  const TX_REGION_STATE& rs = l.logic->lr.region;
  ASSERT_EQ(std::make_tuple(rs.middle_passes, rs.switch_passes, rs.extra_passes, rs.bottom_passes),
            std::make_tuple(3, 1, 2, 1));
  const TX_SWITCH_ENTRY& e = rs.p_switch_list[0];
  EXPECT_EQ(std::make_tuple(e.position, int{e.first_nozzle}, int{e.split_row}, int{e.end_nozzle}, int{e.mask_no}),
            std::make_tuple(12, 0, 3, 4, 5));
  // The switching pass takes extra row 0 up to line 15; the bottom pass at
  // 16 takes extra row 1 whole.
  EXPECT_EQ(PassList(l.logic, 1), (std::vector<Slot>{{0, 4, 0, 0}}));
  TX_LogicResetRegions(l.logic);
  EXPECT_EQ(Passes(l.logic), (std::vector<Row>{{0, 0, 4}, {4, 0, 4}, {8, 0, 4}, {12, 0, 4}, {16, 0, 4}}));
  TX_LogicResetRegions(l.logic);
}


TEST(WeaveLogic, UnresolvablePassesReportTheirCodes) {
  {
    // A folding mode without a folding cycle resolves no pass.
    fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1);
    d.modes[0].flags = 0x100;
    d.units[0].cycle_passes = 0;
    Logic l(d);
    ASSERT_EQ(l.rc, 0);
    ASSERT_EQ(l.Page(8, {1}), 0);
    int32_t position = 0;
    EXPECT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 3015);
    EXPECT_EQ(TX_LogicRestartPasses(l.logic, 0, 0, &position), 3013);
    EXPECT_EQ(TX_LogicRestartAt(l.logic, 8), 3032);
    TX_LogicResetRegions(l.logic);
  }
  Logic l(fixtures::WeaveSchemeOnePass({1}, 1));
  ASSERT_EQ(l.Page(8, {1}), 0);
  int32_t position = 0;
  ASSERT_EQ(TX_LogicStartPasses(l.logic, 0, &position), 0);
  l.logic->lr.region.mode.mode_flags |= 0x100;
  l.logic->lr.cycle_passes = 0;
  uint8_t done = 0;
  EXPECT_EQ(TX_LogicBeginPass(l.logic), 3016);
  EXPECT_EQ(TX_LogicNextPass(l.logic, &position, &done), 3012);
  EXPECT_EQ(done, 0);
  TX_LogicResetRegions(l.logic);
}

}  // namespace
}  // namespace vorn::testing
